// The one stand-in for the raylib calls the shell and the game make, so that
// they run without a window: scripted answers, and a recording of the calls
// for tests or none for benchmarks. No call allocates: the recording's room
// is taken at reset.
#ifndef TILTBAT_RAYLIB_FAKE_H
#define TILTBAT_RAYLIB_FAKE_H

#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "raylib.h"

namespace fake {

// Numbers in argument order; colours as r, g, b, a.
struct Args {
  static constexpr std::size_t max = 8;
  double values[max];
  std::size_t count;

  double operator[](std::size_t i) const { return values[i]; }
  bool operator==(const std::vector<double> &other) const;
};
std::ostream &operator<<(std::ostream &out, const Args &args);

struct Call {
  std::string_view name;
  Args args;
  std::string_view text;  // a string argument, if any, as long as the caller's lives
};

// A set of held keys: one flag per key code.
struct Keys {
  Keys() = default;
  Keys(std::initializer_list<int> keys);
  Keys(const std::set<int> &keys);
  bool has(int key) const { return key >= 0 && static_cast<std::size_t>(key) < held.size() && held[key]; }

  std::bitset<512> held;
};

struct Script {
  bool window_ready = true;
  int width = 1280;
  int height = 720;
  int frames = 1;                  // WindowShouldClose() turns true after this many frames
  std::vector<float> frame_times;  // GetFrameTime() per frame; 0 past the end
  std::set<int> resized_frames;    // frames in which IsWindowResized() is true
  std::vector<Keys> keys;          // keys held per frame; none past the end
  std::map<int, std::pair<int, int>> screen_from_frame;  // screen size changes, by first frame
  // What InitWindow logs, level and text, through a log callback if one is set.
  std::vector<std::pair<int, std::string>> init_log;
  bool recording = true;  // off: the calls are answered but not kept, for benchmarks
};

// Resets the recording and installs a script.
void reset(const Script &script = Script{});
const std::vector<Call> &calls();
// Names of the recorded calls, in order, leaving out the given ones.
std::vector<std::string> names(const std::set<std::string> &except = {});
// The frame the fake is in: the number of EndDrawing calls so far.
int frame();
// Holds or releases keys for the current frame and the rest of the run.
void hold(const Keys &keys);

}  // namespace fake

#endif
