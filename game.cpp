#include "game.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tiltbat {

const Vector2 GameField = {800.0f, 600.0f};

namespace {
constexpr float kPaddleSpeed = 100.0f;  // world units per second

char *put(char *out, const char *text, std::size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

char *put_zeros(char *out, int count) {
  for (int i = 0; i < count; ++i) *out++ = '0';
  return out;
}

}  // namespace

char *trace_number(char *out, float v) {
  if (std::isnan(v)) return put(out, "NaN", 3);
  if (std::isinf(v)) return put(out, v > 0.0f ? "+Inf" : "-Inf", 4);
  if (std::signbit(v)) *out++ = '-';
  if (v == 0.0f) {
    *out++ = '0';
    return out;
  }

  // The shortest digits that read back, as "d[.ddd]e<sign><at least two digits>".
  char sci[32];
  char *const end = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific).ptr;
  const char *mark = std::find(sci, end, 'e');
  int exponent = 0;
  std::from_chars(mark + 2, end, exponent);
  if (mark[1] == '-') exponent = -exponent;

  // Large and small magnitudes keep that layout as it is.
  if (exponent < -4 || exponent >= 6) return put(out, sci, static_cast<std::size_t>(end - sci));

  char digits[16];
  int count = 0;
  digits[count++] = sci[0];
  for (const char *d = sci[1] == '.' ? sci + 2 : sci + 1; d < mark; ++d) digits[count++] = *d;

  // Plain layout: the point goes after `point` digits, padded with zeros on
  // whichever side is short; no trailing point and no trailing zero.
  const int point = exponent + 1;
  if (point <= 0) {
    out = put(out, "0.", 2);
    out = put_zeros(out, -point);
    return put(out, digits, static_cast<std::size_t>(count));
  }
  const int whole = std::min(point, count);
  out = put(out, digits, static_cast<std::size_t>(whole));
  out = put_zeros(out, point - whole);
  if (count > point) {
    *out++ = '.';
    out = put(out, digits + point, static_cast<std::size_t>(count - point));
  }
  return out;
}

std::size_t trace_line(char (&buf)[trace_buffer_size], float x, float y) {
  char *out = buf;
  *out++ = '[';
  out = trace_number(out, x);
  out = put(out, ", ", 2);
  out = trace_number(out, y);
  out = put(out, "]\n", 2);
  return static_cast<std::size_t>(out - buf);
}

void trace_position(float x, float y) {
  char buf[trace_buffer_size];
  const std::size_t length = trace_line(buf, x, y);
  // One write, so the line arrives whole and at once; a closed or full
  // output is no reason to stop the game.
  const ssize_t written = ::write(STDOUT_FILENO, buf, length);
  static_cast<void>(written);
}

State *game_init() {
  auto *game = static_cast<Game *>(std::calloc(1, sizeof(Game)));
  if (game == nullptr) {
    std::fputs("Tiltbat: out of memory: cannot create the game state\n", stderr);
    std::exit(EXIT_FAILURE);
  }
  game->header.variant = StateVariant{game, StateKind::Game};
  game->header.draw = game_draw;
  game->header.update = game_update;
  game->count = 3;
  game->camera = Camera2D{{0.0f, 0.0f}, {GameField.x / 2.0f, GameField.y / 2.0f}, 0.0f, 1.0f};
  game->paddle = Paddle{{GameField.x / 2.0f, GameField.y - 40.0f}, {80.0f, 10.0f}};
  return &game->header;
}

void game_update(State *state, float dt) {
  Game &game = *reinterpret_cast<Game *>(state);
  if (IsKeyDown(KEY_LEFT)) {
    game.paddle.position.x = game.paddle.position.x + dt * -kPaddleSpeed;
    trace_position(game.paddle.position.x, game.paddle.position.y);
  }
  if (IsKeyDown(KEY_RIGHT)) {
    game.paddle.position.x = kPaddleSpeed * dt + game.paddle.position.x;
  }
  game.camera.offset = Vector2{WINDOWF.x / 2.0f, WINDOWF.y / 2.0f};
  // One degree per second, never wrapped.
  game.camera.rotation = dt + game.camera.rotation;
}

void game_draw(State *state) {
  const Game &game = *reinterpret_cast<Game *>(state);
  BeginMode2D(game.camera);
  ClearBackground(RAYWHITE);
  DrawRectangleV(Vector2{0.0f, 0.0f}, GameField, RED);
  DrawRectangleV(game.paddle.position, game.paddle.size, GREEN);
  EndMode2D();
}

}  // namespace tiltbat
