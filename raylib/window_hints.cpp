/*
 * Turns a flag word into independent window hints, one test per hint, with no state kept between
 * calls.
 */
#include "window_hints.h"

#include "raylib.h"

namespace rl {

WindowHints hints_from_flags(unsigned flags) {
  WindowHints h{};
  // Only these two bits are cleared; every other bit, hidden included, stays in the stored word.
  h.flags = flags & ~static_cast<unsigned>(FLAG_WINDOW_MINIMIZED | FLAG_WINDOW_MAXIMIZED);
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

}  // namespace rl
