/*
 * Keeps one byte per key, written by keys_event and read by keys_down. keys_reset comes first, as
 * it clears the table and sets the exit key.
 */
#include "key_state.h"

#include <cstring>

#include "raylib.h"

namespace rl {

namespace {
bool valid(int key) { return key > 0 && key < kMaxKeys; }
}  // namespace

void keys_reset(KeyState &keys, int exit_key) {
  std::memset(&keys, 0, sizeof keys);
  keys.exit_key = exit_key;
}

bool keys_event(KeyState &keys, int key, int action, int mods) {
  if (key < 0 || key >= kMaxKeys) return false;
  if (action == kKeyRelease) keys.current[key] = 0;
  else if (action == kKeyPress) keys.current[key] = 1;

  // Lock keys read as held while their lock is on.
  if (key == KEY_CAPS_LOCK && (mods & kModCapsLock)) keys.current[key] = 1;
  if (key == KEY_NUM_LOCK && (mods & kModNumLock)) keys.current[key] = 1;

  // A repeat is not a press, so it never closes. The zero test stops an exit_key of 0 from
  // matching key 0.
  return action == kKeyPress && key == keys.exit_key && key != 0;
}

bool keys_down(const KeyState &keys, int key) { return valid(key) && keys.current[key] == 1; }

}  // namespace rl
