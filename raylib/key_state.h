// Keyboard state as raylib keeps it: the key callback writes whether each
// key is down.
#ifndef RL_KEY_STATE_H
#define RL_KEY_STATE_H

namespace rl {

constexpr int kMaxKeys = 512;

// Same values as GLFW's key actions and lock modifiers.
enum KeyAction { kKeyRelease = 0, kKeyPress = 1, kKeyRepeat = 2 };
constexpr int kModCapsLock = 0x0010;
constexpr int kModNumLock = 0x0020;

struct KeyState {
  unsigned char current[kMaxKeys];
  int exit_key;
};

void keys_reset(KeyState &keys, int exit_key);
// One key event; returns true when it asks to close (a press of the exit key).
bool keys_event(KeyState &keys, int key, int action, int mods);

bool keys_down(const KeyState &keys, int key);

}  // namespace rl

#endif
