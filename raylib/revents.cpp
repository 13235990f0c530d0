// What the back ends report about the window and the keyboard, and the
// rules that follow from it. Back ends only translate into these calls.
#include "rcore.h"

using rl::core;

namespace {

void set_flag(unsigned flag, bool on) {
  if (on) core.window.flags |= flag;
  else core.window.flags &= ~flag;
}

bool waits_for_restore() {
  return (core.window.flags & FLAG_WINDOW_MINIMIZED) && !(core.window.flags & FLAG_WINDOW_ALWAYS_RUN);
}

}  // namespace

namespace rl {

void input_window_size(int width, int height) {
  WindowData &w = core.window;
  w.window_width = w.render_width = width;
  w.window_height = w.render_height = height;
  draw_setup_viewport();
  w.resized = true;
  // A full-screen window keeps its screen size; only the viewport follows.
  // Where the compositor sizes it in logical units (Wayland), that size is
  // the output's, and so the screen's.
  if (w.fullscreen && !w.monitor.logical_units) return;
  w.screen_width = width;
  w.screen_height = height;
}

// A scaled output makes the framebuffer larger than the window, and a
// change of scale changes the framebuffer alone: followed as a resize is.
void input_framebuffer_size(int width, int height) {
  WindowData &w = core.window;
  if (width == w.framebuffer_width && height == w.framebuffer_height) return;
  w.framebuffer_width = width;
  w.framebuffer_height = height;
  if (!w.ready) return;
  draw_setup_viewport();
  w.resized = true;
}

void input_window_iconify(bool iconified) { set_flag(FLAG_WINDOW_MINIMIZED, iconified); }

// A full-screen window minimises when the player turns to another window.
// A loss that leaves the focus on no other client's window is not that: X
// reports one to the window under the pointer when a window manager moves
// the focus from the pointer's root onto that very window (fluxbox and
// mutter's Xwayland, as they map it), and a manager may park the focus on
// the root or on a window of its own.
void input_window_focus(bool focused, bool elsewhere) {
  if (focused || !elsewhere || !core.window.fullscreen || !core.window.auto_iconify) return;
  if (core.window.flags & FLAG_WINDOW_MINIMIZED) return;
  platform_iconify_window();
}

void input_window_close_request() { core.window.close_requested = true; }

void input_key(int key, int action, int mods) {
  if (keys_event(core.input.keys, key, action, mods)) input_window_close_request();
  capture_key(key, action, mods);
}

void poll_events() {
  core.window.resized = false;
  platform_poll_events();
  // A minimised full-screen window waits here until it is restored, or
  // until a close request (the task bar's Close) or a signal ends it.
  while (waits_for_restore() && !core.window.close_requested && !ending_requested()) platform_wait_events();
  core.window.should_close = core.window.close_requested || ending_requested();
  core.window.close_requested = false;
}

}  // namespace rl
