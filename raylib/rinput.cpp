// The keyboard query. The state is written by the key callback during the
// event poll at the end of EndDrawing.
#include "rcore.h"

using rl::core;

extern "C" {

bool IsKeyDown(int key) { return rl::keys_down(core.input.keys, key); }

}  // extern "C"
