// The null platform: a scripted clock, monitor and event queue in place of
// GLFW. Events are reported through the same input_* calls as GLFW's.
#include "platform_null.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <type_traits>
#include <vector>

#include "rcore.h"

namespace {

enum class Kind { Key, WindowSize, FramebufferSize, Iconify, Focus, Close, Time };

// The kind decides what a, b and c mean: key, action and mods for Key, width and height for the
// sizes, flags or a holder elsewhere. Time alone uses seconds.
struct Event {
  Kind kind;
  int a, b, c;
  double seconds;
};

struct NullPlatform {
  rl::NullMonitor monitor;
  double now;
  double oversleep, per_reading;
  long readings;  // since the last poll
  int waits;
  int iconify_requests;
  rl::FocusHolder focus_holder;
  int sleeps;
  // The front is the next to be taken, the back the one still being filled.
  std::deque<std::vector<Event>> deliveries;
};

NullPlatform null;

// Opens a delivery when none is left, so a script needs no null_next_delivery before its first
// event.
void add(const Event &event) {
  if (null.deliveries.empty()) null.deliveries.emplace_back();
  null.deliveries.back().push_back(event);
}

void deliver(const Event &e) {
  switch (e.kind) {
    case Kind::Key: rl::input_key(e.a, e.b, e.c); break;
    case Kind::WindowSize:
      rl::input_window_size(e.a, e.b);
      rl::input_framebuffer_size(e.a, e.b);
      break;
    case Kind::FramebufferSize: rl::input_framebuffer_size(e.a, e.b); break;
    case Kind::Iconify: rl::input_window_iconify(e.a != 0); break;
    case Kind::Focus:
      // Set even when no event is sent, so platform_focus_holder can report a move the window was
      // not told of.
      null.focus_holder = static_cast<rl::FocusHolder>(e.a);
      if (e.b != 0) rl::input_window_focus();
      break;
    case Kind::Close: rl::input_window_close_request(); break;
    case Kind::Time: null.now = e.seconds; break;
  }
}

void deliver_oldest() {
  if (null.deliveries.empty()) return;
  // Copied and popped before any event goes out: should a handler wait for events, the nested call
  // takes the next delivery, and this loop then finishes its own.
  const std::vector<Event> events = null.deliveries.front();
  null.deliveries.pop_front();
  for (const Event &e : events) deliver(e);
}

}  // namespace

namespace rl {

void null_reset(const NullMonitor &monitor) {
  // Zeroing core with memset is only valid while Core stays trivially copyable.
  static_assert(std::is_trivially_copyable_v<Core>);
  std::memset(&core, 0, sizeof core);
  null.monitor = monitor;
  null.now = 0.0;
  null.oversleep = null.per_reading = 0.0;
  null.readings = 0;
  null.waits = 0;
  null.iconify_requests = 0;
  null.focus_holder = FocusHolder::Window;
  null.sleeps = 0;
  null.deliveries.clear();
  null_rasterise(true);
}

void null_set_time(double seconds) { null.now = seconds; }

double null_time() { return null.now; }

void null_clock(double oversleep, double per_reading) {
  null.oversleep = oversleep;
  null.per_reading = per_reading;
}

// Two calls in a row leave an empty delivery, which makes one poll that brings no events.
void null_next_delivery() { null.deliveries.emplace_back(); }

void null_key(int key, int action, int mods) { add(Event{Kind::Key, key, action, mods, 0.0}); }

void null_window_size(int width, int height) { add(Event{Kind::WindowSize, width, height, 0, 0.0}); }

void null_framebuffer_size(int width, int height) {
  add(Event{Kind::FramebufferSize, width, height, 0, 0.0});
}

void null_iconify(bool iconified) { add(Event{Kind::Iconify, iconified ? 1 : 0, 0, 0, 0.0}); }

void null_focus_moves(FocusHolder holder, bool event) {
  add(Event{Kind::Focus, static_cast<int>(holder), event ? 1 : 0, 0, 0.0});
}

void null_close_request() { add(Event{Kind::Close, 0, 0, 0, 0.0}); }

// The value is an absolute clock time, not an amount to add.
void null_time_passes(double seconds) { add(Event{Kind::Time, 0, 0, 0, seconds}); }

int null_waits() { return null.waits; }

int null_iconify_requests() { return null.iconify_requests; }
int null_sleeps() { return null.sleeps; }

// Counts deliveries, not events, so an empty one counts too.
std::size_t null_pending() { return null.deliveries.size(); }

bool platform_init(MonitorInfo &monitor) {
  if (null.monitor.fails) {
    TraceLog(LOG_WARNING, "NULL: No windowing system");
    return false;
  }
  monitor = MonitorInfo{VideoMode{null.monitor.width, null.monitor.height}, null.monitor.logical_units,
                        null.monitor.scale};
  return true;
}

int platform_video_modes(VideoMode *modes, int max) {
  if (max < 1) return 0;
  modes[0] = VideoMode{null.monitor.width, null.monitor.height};
  return 1;
}

bool platform_open_window(const WindowHints &, int width, int height, const char *) {
  // Any non-null address will do as the handle; nothing here reads through it.
  core.window.handle = &null;
  // With logical units the framebuffer is the window size times the scale, rounded: 321 at 1.5 is
  // 481.5, giving 482. Otherwise the two sizes match.
  const float scale = null.monitor.logical_units ? null.monitor.scale : 1.0f;
  input_framebuffer_size(static_cast<int>(std::lround(static_cast<float>(width) * scale)),
                         static_cast<int>(std::lround(static_cast<float>(height) * scale)));
  return true;
}

void platform_close() {}

// Only counts the request. The window becomes minimised when the script delivers null_iconify.
void platform_iconify_window() { null.iconify_requests++; }

FocusHolder platform_focus_holder() { return null.focus_holder; }

void platform_swap() {}

void platform_poll_events() {
  // Each poll starts a new count, so the limit in platform_time applies to one frame.
  // platform_wait_events leaves the count alone.
  null.readings = 0;
  deliver_oldest();
}

void platform_wait_events() {
  null.waits++;
  // A real wait would block for ever here; a script that runs out is a
  // broken test, not a hang.
  if (null.deliveries.empty()) {
    std::fputs("null platform: a wait for events with none scripted\n", stderr);
    std::abort();
  }
  deliver_oldest();
}

// Returns the time before the step: from 1.0 with per_reading 0.25, two calls give 1.0 and 1.25.
// With per_reading 0 the clock stands still, and a loop spinning on it ends at the limit.
double platform_time() {
  if (++null.readings > 10000000) {
    std::fputs("null platform: the clock was read ten million times in one frame\n", stderr);
    std::abort();
  }
  const double now = null.now;
  null.now += null.per_reading;
  return now;
}

// Returns at once and moves the clock instead: a sleep of 0.010 with oversleep 0.002 adds 0.012.
void platform_sleep(double seconds) {
  null.sleeps++;
  null.now += seconds + null.oversleep;
}

}  // namespace rl
