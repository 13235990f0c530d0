// The game state: its creation, update and drawing, over the fake raylib.
#include <gtest/gtest.h>

#include <ostream>

#include "case_names.h"
#include "game.h"
#include "game_fixture.h"
#include "raylib_fake.h"

using namespace tiltbat;

namespace {

using GameState = GameFixture;

TEST_F(GameState, IsCreatedWithItsStartingValues) {
  Game &g = game();
  EXPECT_EQ(static_cast<void *>(&g), static_cast<void *>(state.get()));
  EXPECT_EQ(g.header.variant.record, &g);
  EXPECT_EQ(g.header.variant.kind, StateKind::Game);
  EXPECT_EQ(static_cast<int>(StateKind::Game), 1);
  EXPECT_EQ(g.header.update, &game_update);
  EXPECT_EQ(g.header.draw, &game_draw);
  EXPECT_EQ(g.count, 3);
  EXPECT_EQ(g.paddle.position.x, 400.0f);
  EXPECT_EQ(g.paddle.position.y, 560.0f);
  EXPECT_EQ(g.paddle.size.x, 80.0f);
  EXPECT_EQ(g.paddle.size.y, 10.0f);
  EXPECT_EQ(g.camera.offset.x, 0.0f);
  EXPECT_EQ(g.camera.offset.y, 0.0f);
  EXPECT_EQ(g.camera.target.x, 400.0f);
  EXPECT_EQ(g.camera.target.y, 300.0f);
  EXPECT_EQ(g.camera.rotation, 0.0f);
  EXPECT_EQ(g.camera.zoom, 1.0f);
  EXPECT_EQ(GameField.x, 800.0f);
  EXPECT_EQ(GameField.y, 600.0f);
}

struct UpdateCase {
  const char *name;
  std::set<int> keys;
  float dt;
  float expected_x;
};

void PrintTo(const UpdateCase &c, std::ostream *os) { *os << c.name; }

// GameFixture is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class GameUpdate : public GameFixture, public ::testing::WithParamInterface<UpdateCase> {};

// One update on a fresh state: the rotation starts at 0, so it must equal dt itself, and the
// offset must become half of 1280 × 720.
TEST_P(GameUpdate, MovesThePaddleAndTurnsTheCamera) {
  const UpdateCase &c = GetParam();
  fake::hold(c.keys);
  game_update(state.get(), c.dt);
  Game &g = game();
  EXPECT_EQ(g.paddle.position.x, c.expected_x);
  EXPECT_EQ(g.paddle.position.y, 560.0f);
  EXPECT_EQ(g.camera.rotation, c.dt);
  EXPECT_EQ(g.camera.offset.x, 640.0f);
  EXPECT_EQ(g.camera.offset.y, 360.0f);
  EXPECT_EQ(g.paddle.size.x, 80.0f);
  EXPECT_EQ(g.camera.target.x, 400.0f);
  EXPECT_EQ(g.camera.zoom, 1.0f);
}

// The paddle moves 100 units a second: a sixtieth takes 1.6667 off 400, and 30 s shifts it by
// 3000, to -2600 or 3400.
INSTANTIATE_TEST_SUITE_P(
    Keys, GameUpdate,
    ::testing::Values(UpdateCase{"none", {}, kSixtieth, 400.0f},
                      UpdateCase{"left", {KEY_LEFT}, kSixtieth, 398.333344f},
                      UpdateCase{"right", {KEY_RIGHT}, kSixtieth, 401.666656f},
                      // Left then right in float: back where it was.
                      UpdateCase{"both", {KEY_LEFT, KEY_RIGHT}, kSixtieth, 400.0f},
                      // The product rounded, then the sum: a fused multiply-add
                      // gives 398.333282 (dt's bits are 0x3c888948).
                      UpdateCase{"left_rounds_the_product_first", {KEY_LEFT}, 0x1.11129p-6f, 398.333313f},
                      UpdateCase{"left_dt_zero", {KEY_LEFT}, 0.0f, 400.0f},
                      // A long pause is not capped: the paddle leaves the field.
                      UpdateCase{"left_long_pause", {KEY_LEFT}, 30.0f, -2600.0f},
                      UpdateCase{"right_long_pause", {KEY_RIGHT}, 30.0f, 3400.0f},
                      UpdateCase{"other_keys", {KEY_UP, KEY_DOWN, KEY_SPACE}, kSixtieth, 400.0f}),
    ByName());

// With both keys held x ends at 400 whichever is read first, so the order is taken from the
// recorded IsKeyDown calls.
TEST_F(GameState, LeftThenRightReadsLeftFirst) {
  fake::hold({KEY_LEFT, KEY_RIGHT});
  game_update(state.get(), kSixtieth);
  std::vector<double> keys;
  for (const auto &call : fake::calls())
    if (call.name == "IsKeyDown") keys.push_back(call.args[0]);
  EXPECT_EQ(keys, (std::vector<double>{KEY_LEFT, KEY_RIGHT}));
}

// Whole numbers this small add exactly in float, so 400 steps of 1 give exactly 400; a wrap at 360
// would leave 40.
TEST_F(GameState, RotationKeepsGrowingPastAFullTurn) {
  float expected = 0.0f;
  for (int i = 0; i < 400; ++i) {
    game_update(state.get(), 1.0f);
    expected = 1.0f + expected;
  }
  EXPECT_EQ(game().camera.rotation, 400.0f);
  EXPECT_EQ(game().camera.rotation, expected);
}

// 600 steps of 0.1 s move the paddle about 6000 left, to about -5600, then 1200 steps right bring
// it to about 6400. The bounds are loose because rounding errors add up.
TEST_F(GameState, PaddleIsNeverClamped) {
  fake::hold({KEY_LEFT});
  for (int i = 0; i < 600; ++i) game_update(state.get(), 0.1f);
  EXPECT_LT(game().paddle.position.x, -5000.0f);
  // Has to replace Left, not join it: with both held the moves would cancel and x would stay near
  // -5600.
  fake::hold({KEY_RIGHT});
  for (int i = 0; i < 1200; ++i) game_update(state.get(), 0.1f);
  EXPECT_GT(game().paddle.position.x, 5000.0f);
}

TEST_F(GameState, CameraOffsetFollowsTheScreenSize) {
  WINDOWF = Vector2{1920.0f, 1080.0f};
  game_update(state.get(), 0.0f);
  EXPECT_EQ(game().camera.offset.x, 960.0f);
  EXPECT_EQ(game().camera.offset.y, 540.0f);
  // Odd sizes show that the halving is done in float; integer division would give 400 and 299.
  WINDOWF = Vector2{801.0f, 599.0f};
  game_update(state.get(), 0.0f);
  EXPECT_EQ(game().camera.offset.x, 400.5f);
  EXPECT_EQ(game().camera.offset.y, 299.5f);
}

// Half a second to the right puts the paddle at 400 + 50 = 450 and the rotation at 0.5, so drawing
// from the starting values would fail.
TEST_F(GameState, DrawsFieldThenPaddleThroughTheCamera) {
  fake::hold({KEY_RIGHT});
  game_update(state.get(), 0.5f);
  // Drops the calls game_update made, so that the five counted below are game_draw's alone; the
  // game state is untouched.
  fake::reset();
  game_draw(state.get());
  const auto &c = fake::calls();
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].name, "BeginMode2D");
  EXPECT_EQ(c[0].args, (std::vector<double>{640, 360, 400, 300, 0.5, 1}));
  EXPECT_EQ(c[1].name, "ClearBackground");
  EXPECT_EQ(c[1].args, (std::vector<double>{245, 245, 245, 255}));
  EXPECT_EQ(c[2].name, "DrawRectangleV");
  EXPECT_EQ(c[2].args, (std::vector<double>{0, 0, 800, 600, 230, 41, 55, 255}));
  EXPECT_EQ(c[3].name, "DrawRectangleV");
  EXPECT_EQ(c[3].args, (std::vector<double>{450, 560, 80, 10, 0, 228, 48, 255}));
  EXPECT_EQ(c[4].name, "EndMode2D");
}

}  // namespace
