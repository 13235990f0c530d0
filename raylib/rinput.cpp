// Keyboard queries. The state is written by the key callback during the
// event poll at the end of EndDrawing.
#include "rcore.h"

using rl::core;

extern "C" {

bool IsKeyDown(int key) { return rl::keys_down(core.input.keys, key); }

bool IsKeyUp(int key) { return !rl::keys_down(core.input.keys, key); }

bool IsKeyPressed(int key) { return rl::keys_pressed(core.input.keys, key); }

bool IsKeyReleased(int key) { return rl::keys_released(core.input.keys, key); }

void SetExitKey(int key) { core.input.keys.exit_key = key; }

}  // extern "C"
