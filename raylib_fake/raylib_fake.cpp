/*
 * Answers raylib calls from a script and logs them in order. Each raylib function records itself
 * first and then works out its answer, often from the current frame index. EndDrawing is what
 * advances that index, so a frame's queries belong before it. All of this is file-level state
 * shared by the whole process, and reset has to run before the first recorded call because it
 * reserves the log's room.
 */
#include "raylib_fake.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fake {

namespace {

// More than any test records between resets; a run that needs more stops.
constexpr std::size_t kRecordingRoom = 1 << 16;

Script script;
std::vector<Call> recorded;
int frame_index;
bool held_override;
Keys held;
TraceLogCallback log_callback;

void record(std::string_view name, std::initializer_list<double> args = {}, const char *text = "") {
  if (!script.recording) return;
  // Stopping when full keeps push_back from reallocating, so recording allocates nothing and
  // references into calls() hold until the next reset.
  if (recorded.size() == recorded.capacity()) {
    std::fputs("raylib_fake: the recording is full; reset more often\n", stderr);
    std::abort();
  }
  Call call{name, {{}, args.size()}, text};
  // At most Args::max (8) numbers may be passed; DrawRectangleV uses all eight.
  std::copy(args.begin(), args.end(), call.args.values);
  recorded.push_back(call);
}

std::pair<int, int> screen_now() {
  std::pair<int, int> size{script.width, script.height};
  // The map runs in ascending frame order, so the last entry already reached wins: with changes at
  // 3 and 5, frame 4 gets the size from 3 and frame 6 the one from 5.
  for (const auto &[from, s] : script.screen_from_frame)
    if (frame_index >= from) size = s;
  return size;
}

bool key_held_now(int key) {
  // Once hold has been called the script's keys are ignored until reset, so holding an empty set
  // releases everything.
  if (held_override) return held.has(key);
  const auto i = static_cast<std::size_t>(frame_index);
  return i < script.keys.size() && script.keys[i].has(key);
}

}  // namespace

// Lengths must match and values compare exactly: a recorded 0.1f is widened to double and does not
// equal 0.1.
bool Args::operator==(const std::vector<double> &other) const {
  return std::equal(values, values + count, other.begin(), other.end());
}

std::ostream &operator<<(std::ostream &out, const Args &args) {
  out << '{';
  for (std::size_t i = 0; i < args.count; ++i) out << (i == 0 ? "" : ", ") << args.values[i];
  return out << '}';
}

Keys::Keys(std::initializer_list<int> keys) {
  // A code outside 0 to 511 makes set throw, a negative one too since the cast turns it huge;
  // has() just answers false for such codes.
  for (const int key : keys) held.set(static_cast<std::size_t>(key));
}

Keys::Keys(const std::set<int> &keys) {
  for (const int key : keys) held.set(static_cast<std::size_t>(key));
}

void reset(const Script &s) {
  script = s;
  // The callback goes with the old script, so it must be set again after each reset to receive the
  // InitWindow log.
  log_callback = nullptr;
  recorded.clear();
  // clear keeps the capacity, so only the first reset allocates this room.
  recorded.reserve(kRecordingRoom);
  frame_index = 0;
  held_override = false;
  held = Keys{};
}

const std::vector<Call> &calls() { return recorded; }

std::vector<std::string> names(const std::set<std::string> &except) {
  std::vector<std::string> out;
  for (const Call &c : recorded)
    if (!except.count(std::string(c.name))) out.emplace_back(c.name);
  return out;
}

int frame() { return frame_index; }

void hold(const Keys &keys) {
  held_override = true;
  held = keys;
}

}  // namespace fake

using fake::record;
using fake::script;

namespace {

// Hands `text` to the log callback as a template and its arguments, as
// raylib does.
void log_through_callback(int level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  fake::log_callback(level, format, args);
  va_end(args);
}

}  // namespace

extern "C" {

void SetConfigFlags(unsigned int flags) { record("SetConfigFlags", {static_cast<double>(flags)}); }
void InitWindow(int width, int height, const char *title) {
  record("InitWindow", {double(width), double(height)}, title);
  if (fake::log_callback == nullptr) return;
  // The text goes in as an argument to "%s", so percent signs in it are not read as conversions.
  for (const auto &[level, text] : script.init_log) log_through_callback(level, "%s", text.c_str());
}
void SetTraceLogCallback(TraceLogCallback callback) {
  record("SetTraceLogCallback", {callback != nullptr ? 1.0 : 0.0});
  fake::log_callback = callback;
}
bool IsWindowReady(void) {
  record("IsWindowReady");
  return script.window_ready;
}
void CloseWindow(void) { record("CloseWindow"); }
bool WindowShouldClose(void) {
  record("WindowShouldClose");
  // With frames at 1 this is false until the first EndDrawing and true after it, so a loop testing
  // it first runs its body once.
  return fake::frame_index >= script.frames;
}
bool IsWindowResized(void) {
  record("IsWindowResized");
  return script.resized_frames.count(fake::frame_index) > 0;
}
int GetScreenWidth(void) {
  record("GetScreenWidth");
  return fake::screen_now().first;
}
int GetScreenHeight(void) {
  record("GetScreenHeight");
  return fake::screen_now().second;
}
void SetTargetFPS(int fps) { record("SetTargetFPS", {double(fps)}); }
float GetFrameTime(void) {
  record("GetFrameTime");
  const auto i = static_cast<std::size_t>(fake::frame_index);
  return i < script.frame_times.size() ? script.frame_times[i] : 0.0f;
}
bool IsKeyDown(int key) {
  record("IsKeyDown", {double(key)});
  return fake::key_held_now(key);
}
void BeginDrawing(void) { record("BeginDrawing"); }
void EndDrawing(void) {
  record("EndDrawing");
  fake::frame_index++;
}
void BeginMode2D(Camera2D c) {
  record("BeginMode2D", {c.offset.x, c.offset.y, c.target.x, c.target.y, c.rotation, c.zoom});
}
void EndMode2D(void) { record("EndMode2D"); }
void ClearBackground(Color c) {
  record("ClearBackground", {double(c.r), double(c.g), double(c.b), double(c.a)});
}
void DrawRectangleV(Vector2 p, Vector2 s, Color c) {
  record("DrawRectangleV", {p.x, p.y, s.x, s.y, double(c.r), double(c.g), double(c.b), double(c.a)});
}

}  // extern "C"
