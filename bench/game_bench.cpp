// One frame of the game state, update and draw, through the API stand-in
// with its recording off: the game's own share of a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game.h"
#include "main.h"
#include "raylib_fake.h"

namespace {

void BM_GameFrame(benchmark::State &state) {
  fake::Script quiet;
  quiet.recording = false;
  fake::reset(quiet);
  fake::hold({static_cast<int>(state.range(0))});
  tiltbat::WINDOWF = Vector2{1920.0f, 1080.0f};
  tiltbat::State *game = tiltbat::game_init();
  for (auto _ : state) {
    game->update(game, 1.0f / 400.0f);
    game->draw(game);
  }
  std::free(game);
}
// No key, and Right held (Left would print a trace line per frame).
BENCHMARK(BM_GameFrame)->ArgName("key")->Arg(0)->Arg(KEY_RIGHT);

}  // namespace
