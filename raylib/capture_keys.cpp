/*
 * Only an F12 press gets through; with right Control alone it still asks for a screenshot, not for
 * nothing.
 */
#include "capture_keys.h"

#include "key_state.h"
#include "raylib.h"

namespace rl {

CaptureKey capture_key_event(int key, int action, int mods, bool left_control_down) {
  if (key != KEY_F12 || action != kKeyPress) return CaptureKey::Nothing;
  return (mods & kModControl) && left_control_down ? CaptureKey::Recording : CaptureKey::Screenshot;
}

}  // namespace rl
