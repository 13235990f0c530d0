// A raylib that does nothing, so that a benchmark sees only the game's cost.
#ifndef TILTBAT_NULL_RAYLIB_H
#define TILTBAT_NULL_RAYLIB_H

namespace null_raylib {

// The one key that IsKeyDown reports as held; 0 for none.
extern int held_key;
// Bumped by every drawing call, so that none can be left out.
extern volatile unsigned sink;

}  // namespace null_raylib

#endif
