// The layer's share of a frame: the 2D camera maths, the matrix handed to
// the GL at a flush, and a whole frame of the game through the layer over
// its null back end, a window open as the game runs it.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game.h"
#include "main.h"
#include "platform_null.h"
#include "rcore.h"

namespace {

Camera2D game_camera(float rotation) { return Camera2D{{960.0f, 540.0f}, {400.0f, 300.0f}, rotation, 1.0f}; }

void BM_CameraMatrix(benchmark::State &state) {
  float rotation = 0.0f;
  for (auto _ : state) {
    rotation += 0.0025f;
    benchmark::DoNotOptimize(rl::camera_matrix(game_camera(rotation)));
  }
}
BENCHMARK(BM_CameraMatrix);

// The camera matrix and the corners of the field and the paddle through it.
void BM_CameraTransform(benchmark::State &state) {
  const Vector2 corners[8] = {{0, 0},     {800, 0},   {0, 600},   {800, 600},
                              {400, 560}, {480, 560}, {400, 570}, {480, 570}};
  float rotation = 0.0f;
  for (auto _ : state) {
    rotation += 0.0025f;
    const rl::Matrix m = rl::camera_matrix(game_camera(rotation));
    for (const Vector2 &c : corners) benchmark::DoNotOptimize(rl::transform_point(m, c));
  }
}
BENCHMARK(BM_CameraTransform);

// What a flush does to the matrices: model view times projection, as GL floats.
void BM_FlushMatrix(benchmark::State &state) {
  const rl::Matrix projection = rl::matrix_screen_ortho(1920, 1080);
  float rotation = 0.0f;
  float gl[16];
  for (auto _ : state) {
    rotation += 0.0025f;
    const rl::Matrix modelview =
        rl::matrix_multiply(rl::matrix_identity(), rl::camera_matrix(game_camera(rotation)));
    rl::matrix_to_gl(rl::matrix_multiply(modelview, projection), gl);
    benchmark::DoNotOptimize(gl);
  }
}
BENCHMARK(BM_FlushMatrix);

// update, BeginDrawing, draw, EndDrawing, as the shell runs them, in a
// 1920 x 1080 window of the null back end. Argument 0: the batching, the
// flushes and the frame's bookkeeping alone; 1: with the CPU rasteriser
// filling the framebuffer, which stands in for the GPU's work.
void BM_GameFrameThroughLayer(benchmark::State &state) {
  rl::null_reset(rl::NullMonitor{1920, 1080});
  rl::null_rasterise(state.range(0) != 0);
  InitWindow(0, 0, "Tiltbat");
  tiltbat::WINDOWF = Vector2{static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight())};
  tiltbat::State *game = tiltbat::game_init();
  for (auto _ : state) {
    game->update(game, 1.0f / 400.0f);
    BeginDrawing();
    game->draw(game);
    EndDrawing();
  }
  std::free(game);
  CloseWindow();
}
BENCHMARK(BM_GameFrameThroughLayer)->ArgName("pixels")->Arg(0)->Arg(1);

}  // namespace
