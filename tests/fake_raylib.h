// A recording stand-in for the raylib calls the game and the shell make, so
// that they run without a window.
#ifndef TILTBAT_FAKE_RAYLIB_H
#define TILTBAT_FAKE_RAYLIB_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "raylib.h"

namespace fake {

struct Call {
  std::string name;
  std::vector<double> args;  // numbers in argument order; colours as r, g, b, a
  std::string text;          // a string argument, if any
};

struct Script {
  bool window_ready = true;
  int width = 1280;
  int height = 720;
  int frames = 1;                   // WindowShouldClose() turns true after this many frames
  std::vector<float> frame_times;   // GetFrameTime() per frame; 0 past the end
  std::set<int> resized_frames;     // frames in which IsWindowResized() is true
  std::vector<std::set<int>> keys;  // keys held per frame; none past the end
  std::map<int, std::pair<int, int>> screen_from_frame;  // screen size changes, by first frame
  // What InitWindow logs, level and text, through a log callback if one is set.
  std::vector<std::pair<int, std::string>> init_log;
};

// Resets the recording and installs a script.
void reset(const Script &script = Script{});
const std::vector<Call> &calls();
// Names of the recorded calls, in order, leaving out the given ones.
std::vector<std::string> names(const std::set<std::string> &except = {});
// The frame the fake is in: the number of EndDrawing calls so far.
int frame();
// Holds or releases keys for the current frame and the rest of the run.
void hold(std::set<int> keys);

}  // namespace fake

#endif
