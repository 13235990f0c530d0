/*
 * Stateless helpers for opening a window: the flag word is split into separate hints, a mode is
 * converted between pixel units, and a mode list is searched in order.
 */
#include "rflags.h"

#include <cmath>

#include "raylib.h"

namespace rl {

WindowHints hints_from_flags(unsigned flags) {
  WindowHints h{};
  h.flags = flags & ~static_cast<unsigned>(FLAG_WINDOW_MINIMIZED | FLAG_WINDOW_MAXIMIZED);
  // Hidden, undecorated and unfocused switch something off, so these three are inverted: a word of
  // 0 gives a visible, decorated, focused window.
  h.visible = !(flags & FLAG_WINDOW_HIDDEN);
  h.decorated = !(flags & FLAG_WINDOW_UNDECORATED);
  h.resizable = (flags & FLAG_WINDOW_RESIZABLE) != 0;
  h.focused = !(flags & FLAG_WINDOW_UNFOCUSED);
  h.floating = (flags & FLAG_WINDOW_TOPMOST) != 0;
  h.transparent = (flags & FLAG_WINDOW_TRANSPARENT) != 0;
  h.scale_to_monitor = (flags & FLAG_WINDOW_HIGHDPI) != 0;
  h.samples = (flags & FLAG_MSAA_4X_HINT) ? 4 : 0;
  h.fullscreen = (flags & FLAG_FULLSCREEN_MODE) != 0;
  h.vsync = (flags & FLAG_VSYNC_HINT) != 0;
  return h;
}

VideoMode mode_in_window_units(VideoMode mode, const MonitorInfo &monitor) {
  // Written as a negated comparison so that a NaN scale, like zero or a negative one, returns the
  // mode unchanged instead of reaching the division.
  if (!monitor.logical_units || !(monitor.scale > 0.0f)) return mode;
  return VideoMode{static_cast<int>(std::lround(static_cast<float>(mode.width) / monitor.scale)),
                   static_cast<int>(std::lround(static_cast<float>(mode.height) / monitor.scale))};
}

bool closest_video_mode(const VideoMode *modes, int count, int width, int height, VideoMode *out) {
  for (int i = 0; i < count; ++i) {
    if (modes[i].width >= width && modes[i].height >= height) {
      *out = modes[i];
      return true;
    }
  }
  return false;
}

}  // namespace rl
