// The game state and what the shell needs of it; the game reads the
// shell's WINDOWF.
#ifndef TILTBAT_GAME_H
#define TILTBAT_GAME_H

#include <cstddef>
#include <cstdint>

#include "main.h"
#include "raylib.h"

namespace tiltbat {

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

// The position trace line, "[x, y]\n", one per frame while Left is held.
inline constexpr std::size_t trace_buffer_size = 1024;
// The longest number text: nine digits at most, as in "-1.23456789e-38" or
// "-0.000123456789".
inline constexpr std::size_t trace_number_max = 15;

// Writes the shortest text that reads back to v (at most trace_number_max
// characters, no terminator) and returns the end of it.
char *trace_number(char *out, float v);
// Forms the line for (x, y) at the start of buf and returns its length.
std::size_t trace_line(char (&buf)[trace_buffer_size], float x, float y);
// Forms the line and hands it to standard output in one write; a failed or
// short write is ignored.
void trace_position(float x, float y);

State *game_init();
void game_update(State *state, float dt);
void game_draw(State *state);

}  // namespace tiltbat

#endif
