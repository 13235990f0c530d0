// What an F12 key event asks of the capture.
#ifndef RL_CAPTURE_KEYS_H
#define RL_CAPTURE_KEYS_H

namespace rl {

// Left Control + F12 records when the event's own modifiers hold Control
// and the left Control key is down as the event comes, however soon it is
// let go; right Control does not count, as in raylib.
enum class CaptureKey { Nothing, Screenshot, Recording };
constexpr int kModControl = 0x0002;  // GLFW's modifier bit
CaptureKey capture_key_event(int key, int action, int mods, bool left_control_down);

}  // namespace rl

#endif
