// How configuration flags become window hints, and which video mode a
// full-screen window asks for.
#ifndef RL_RFLAGS_H
#define RL_RFLAGS_H

namespace rl {

struct WindowHints {
  bool visible;
  bool decorated;
  bool resizable;
  bool focused;
  bool floating;
  bool transparent;
  bool scale_to_monitor;
  int samples;  // 0: leave the library default (no multisampling)
  bool fullscreen;
  bool vsync;
  unsigned flags;  // the flag word after creation: minimised and maximised are dropped
};

WindowHints hints_from_flags(unsigned flags);

struct VideoMode {
  int width;
  int height;
};

// The primary monitor as the windowing system reports it.
struct MonitorInfo {
  VideoMode mode;
  // Windows are sized in logical units of `scale` device pixels while modes
  // are in device pixels, and the compositor sizes a full-screen window
  // (Wayland). On X11 both are in pixels and this is false.
  bool logical_units;
  float scale;
};

// A mode in the units windows are sized in.
VideoMode mode_in_window_units(VideoMode mode, const MonitorInfo &monitor);

// The first mode, in the order given, at least as large as the screen;
// false when none is, and the current mode stays.
bool closest_video_mode(const VideoMode *modes, int count, int width, int height, VideoMode *out);

}  // namespace rl

#endif
