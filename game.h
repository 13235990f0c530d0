// The game state and what the shell needs of it.
#ifndef TILTBAT_GAME_H
#define TILTBAT_GAME_H

#include <cstdint>

#include "raylib.h"

namespace tiltbat {

enum class StateKind : std::uint8_t { None = 0, Game = 1 };

struct State;

// The concrete record behind a header, with its kind.
struct StateVariant {
  void *record;
  StateKind kind;
};

// Begins every state record, so a record and its header share one address.
struct State {
  void (*update)(State *state, float dt);
  void (*draw)(State *state);
  StateVariant variant;
};

struct Paddle {
  Vector2 position;  // top-left corner
  Vector2 size;
};

struct Game {
  State header;
  std::int8_t count;
  Paddle paddle;
  Camera2D camera;
};

// The play field in world units.
extern const Vector2 GameField;

// The screen size, kept by the shell.
extern Vector2 WINDOWF;

State *game_init();
void game_update(State *state, float dt);
void game_draw(State *state);

}  // namespace tiltbat

#endif
