// The game state over the recording fake of raylib, created afresh for each
// test on a 1280 × 720 screen, and the frame time the tests step it by.
#ifndef TILTBAT_GAME_FIXTURE_H
#define TILTBAT_GAME_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "game.h"
#include "raylib_fake.h"

inline constexpr float kSixtieth = 1.0f / 60.0f;

// x after k = 0 to 3 frames of holding Left at 60 frames per second, worked
// out once outside the game: each frame rounds dt * -100 to a float, then the
// sum.
inline float left_moves(int k) {
  static constexpr float xs[] = {400.0f, 398.333344f, 396.666687f, 395.000031f};
  return xs[k];
}

struct FreeState {
  void operator()(tiltbat::State *s) const { std::free(s); }
};

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    tiltbat::WINDOWF = Vector2{1280.0f, 720.0f};
    state.reset(tiltbat::game_init());
  }
  tiltbat::Game &game() { return *reinterpret_cast<tiltbat::Game *>(state.get()); }
  std::unique_ptr<tiltbat::State, FreeState> state;
};

#endif
