// The primary monitor and its video modes: which mode a full-screen window
// asks for, in the units windows are sized in.
#ifndef RL_VIDEO_MODES_H
#define RL_VIDEO_MODES_H

namespace rl {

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
