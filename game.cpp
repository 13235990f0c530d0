#include "game.h"

#include <cstdio>
#include <cstdlib>

namespace tiltbat {

const Vector2 GameField = {800.0f, 600.0f};

namespace {
constexpr float kPaddleSpeed = 100.0f;  // world units per second
}  // namespace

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
