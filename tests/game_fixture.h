// The game state over the recording fake of raylib, created afresh for each
// test on a 1280 × 720 screen, and the frame time the tests step it by.
#ifndef TILTBAT_GAME_FIXTURE_H
#define TILTBAT_GAME_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "fake_raylib.h"
#include "game.h"

inline constexpr float kSixtieth = 1.0f / 60.0f;

// x after k frames of holding Left at 60 frames per second, as the game
// computes it.
inline float left_moves(int k) {
  float x = 400.0f;
  for (int i = 0; i < k; ++i) x = x + kSixtieth * -100.0f;
  return x;
}

struct FreeState {
  void operator()(tiltbat::State *s) const { std::free(s); }
};

class GameState : public ::testing::Test {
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
