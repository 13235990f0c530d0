// The null back end: no windowing system and no GL. Tests script its clock,
// monitor and events and read its framebuffer; the core runs unchanged over
// it. Link raylib_null in place of raylib_glfw.
#ifndef RL_PLATFORM_NULL_H
#define RL_PLATFORM_NULL_H

#include <cstddef>

#include "rcore.h"

namespace rl {

// What the next InitWindow finds.
struct NullMonitor {
  int width = 320;
  int height = 240;
  bool fails = false;  // the windowing system cannot be started
  // As on Wayland: the mode in device pixels, windows in logical units of
  // `scale` pixels, framebuffers in device pixels.
  bool logical_units = false;
  float scale = 1.0f;
};

// As at process start: the layer's record all zero, no script, the clock
// at 0, no waits. Only while no window is open.
void null_reset(const NullMonitor &monitor = NullMonitor{});
void null_set_time(double seconds);
double null_time();
// The clock as the frame wait sees it: each sleep moves it on by the time
// asked plus `oversleep`, and each reading by `per_reading`, as a real
// clock moves while the wait spins. Both 0 after null_reset. A wait that
// spins through ten million readings aborts: it would never end.
void null_clock(double oversleep, double per_reading);

// Events arrive in deliveries: each event poll, and each wait a minimised
// window makes inside it, takes the oldest delivery. The null_* event calls
// add to the newest one; null_next_delivery starts another.
void null_next_delivery();
void null_key(int key, int action, int mods = 0);
// The window's size, and its framebuffer's with it.
void null_window_size(int width, int height);
// The framebuffer's size alone, as a change of the output's scale gives.
void null_framebuffer_size(int width, int height);
void null_iconify(bool iconified);
// The focus goes to `holder` (the window's, at first), and with `event` the
// window hears of it, as X tells a window that the focus left or reached it.
void null_focus_moves(FocusHolder holder, bool event = true);
void null_close_request();
// Sets the clock when delivered, to stand for time spent waiting.
void null_time_passes(double seconds);

// Off: clears and draws reach the back end but fill no pixel, for
// benchmarks of the layer's own cost. On after null_reset.
void null_rasterise(bool on);

// The colour on screen at (x, y) from the top-left, as 0xRRGGBBAA; 0
// outside the framebuffer.
unsigned null_pixel(int x, int y);

// How many times the core has waited for events.
int null_waits();
// How many times the core has asked for the window to be minimised.
int null_iconify_requests();
// How many times the frame wait has slept.
int null_sleeps();
// Deliveries not yet taken.
std::size_t null_pending();

}  // namespace rl

#endif
