// What the back ends report about the window and the keyboard, and the
// rules that follow from it. Back ends only translate into these calls.
#include "rcore.h"

using rl::core;

namespace {

void set_flag(unsigned flag, bool on) {
  if (on) core.window.flags |= flag;
  else core.window.flags &= ~flag;
}

bool minimises_on_focus_loss() {
  const rl::WindowData &w = core.window;
  return w.fullscreen && w.auto_iconify && !(w.flags & FLAG_WINDOW_MINIMIZED);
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

// A full-screen window minimises when the player turns to another window,
// which the focus events alone do not tell: X reports a loss to the window
// under the pointer when a window manager moves the focus from the pointer's
// root onto that very window (fluxbox and mutter's Xwayland, as they map
// it), and a gain when the focus goes to the root with the pointer over it.
// So who has the focus decides. Parked on nobody (the root, or one of the
// manager's own windows), it may go on to another window with no event for
// this one; it is then watched until it is settled.
void input_window_focus() {
  core.window.focus_watched = false;
  if (!minimises_on_focus_loss()) return;
  switch (platform_focus_holder()) {
    case FocusHolder::Window: break;
    case FocusHolder::Nobody: core.window.focus_watched = true; break;
    case FocusHolder::Other: platform_iconify_window(); break;
  }
}

void input_window_close_request() { core.window.close_requested = true; }

void input_key(int key, int action, int mods) {
  if (keys_event(core.input.keys, key, action, mods)) input_window_close_request();
  capture_key(key, action, mods);
}

void poll_events() {
  core.window.resized = false;
  platform_poll_events();
  if (core.window.focus_watched) input_window_focus();
  // A minimised full-screen window waits here until it is restored, or
  // until a close request (the task bar's Close) or a signal ends it.
  while (waits_for_restore() && !core.window.close_requested && !ending_requested()) platform_wait_events();
  core.window.should_close = core.window.close_requested || ending_requested();
  core.window.close_requested = false;
}

}  // namespace rl
