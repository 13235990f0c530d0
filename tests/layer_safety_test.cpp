// The layer's public calls before a window exists, after a failed start and
// after CloseWindow: nothing crashes and the loop would end at once. Over the
// null back end, so that a start that fails at each step can be scripted.
#include <gtest/gtest.h>

#include "platform_null.h"
#include "raylib.h"

namespace {

void every_frame_call() {
  BeginDrawing();
  BeginMode2D(Camera2D{{640, 360}, {400, 300}, 10, 1});
  ClearBackground(RAYWHITE);
  DrawRectangleV(Vector2{0, 0}, Vector2{800, 600}, RED);
  EndMode2D();
  EndDrawing();
}

void expect_no_window() {
  EXPECT_FALSE(IsWindowReady());
  EXPECT_TRUE(WindowShouldClose());
  EXPECT_FALSE(IsWindowResized());
  EXPECT_FALSE(IsKeyDown(KEY_LEFT));
  for (int i = 0; i < 3; ++i) every_frame_call();
  // Without a window the frames neither poll nor wait.
  EXPECT_EQ(rl::null_pending(), 1u);
  EXPECT_EQ(rl::null_waits(), 0);
}

// A script that would show if a frame without a window still polled: its
// one delivery holds Left down and minimises the window.
void script_events() {
  rl::null_key(KEY_LEFT, 1);
  rl::null_iconify(true);
}

TEST(LayerWithoutWindow, CallsBeforeInitWindowAreSafe) {
  rl::null_reset();
  script_events();
  EXPECT_EQ(GetFrameTime(), 0.0f);
  expect_no_window();
  CloseWindow();
  expect_no_window();
}

TEST(LayerWithoutWindow, FailedStartLeavesNothingOpen) {
  rl::NullMonitor monitor;
  monitor.fails = true;
  rl::null_reset(monitor);
  script_events();
  SetConfigFlags(FLAG_FULLSCREEN_MODE | FLAG_VSYNC_HINT);
  InitWindow(0, 0, "Tiltbat");
  expect_no_window();
  CloseWindow();
  CloseWindow();
  expect_no_window();
}

TEST(LayerWithoutWindow, CallsAfterCloseWindowAreSafe) {
  rl::null_reset();
  InitWindow(0, 0, "Tiltbat");
  ASSERT_TRUE(IsWindowReady());
  every_frame_call();
  CloseWindow();
  script_events();
  expect_no_window();
  CloseWindow();
  expect_no_window();
}

}  // namespace
