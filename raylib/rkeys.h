// Keyboard state as raylib keeps it: the callback writes the current state,
// each poll first copies it to the previous one.
#ifndef RL_RKEYS_H
#define RL_RKEYS_H

namespace rl {

constexpr int kMaxKeys = 512;

// Same values as GLFW's key actions and lock modifiers.
enum KeyAction { kKeyRelease = 0, kKeyPress = 1, kKeyRepeat = 2 };
constexpr int kModCapsLock = 0x0010;
constexpr int kModNumLock = 0x0020;

struct KeyState {
  unsigned char current[kMaxKeys];
  unsigned char previous[kMaxKeys];
  int exit_key;
};

void keys_reset(KeyState &keys, int exit_key);
// Start of an event poll: what was current becomes previous.
void keys_begin_poll(KeyState &keys);
// One key event; returns true when it asks to close (a press of the exit key).
bool keys_event(KeyState &keys, int key, int action, int mods);

bool keys_down(const KeyState &keys, int key);
bool keys_pressed(const KeyState &keys, int key);

}  // namespace rl

#endif
