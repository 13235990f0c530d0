/*
 * Converts a mode to window units and picks one from a list by first fit, keeping no state.
 */
#include "video_modes.h"

#include <cmath>

namespace rl {

VideoMode mode_in_window_units(VideoMode mode, const MonitorInfo &monitor) {
  if (!monitor.logical_units || !(monitor.scale > 0.0f)) return mode;
  // Rounds to nearest: at scale 1.5, 2560 x 1440 becomes 1707 x 960, where truncation would give
  // 1706.
  return VideoMode{static_cast<int>(std::lround(static_cast<float>(mode.width) / monitor.scale)),
                   static_cast<int>(std::lround(static_cast<float>(mode.height) / monitor.scale))};
}

// First fit is the closest only if smaller modes come first; on false, out is left untouched.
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
