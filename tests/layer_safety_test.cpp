// The layer's public calls before a window exists and after a failed
// start: nothing crashes and the loop would end at once.
#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(LayerWithoutWindow, CallsAreSafeAndReportNoWindow) {
  EXPECT_FALSE(IsWindowReady());
  EXPECT_TRUE(WindowShouldClose());
  EXPECT_FALSE(IsWindowResized());
  EXPECT_FALSE(IsKeyDown(KEY_LEFT));
  EXPECT_FALSE(IsKeyPressed(KEY_F12));
  EXPECT_EQ(GetTime(), 0.0);
  EXPECT_EQ(GetFrameTime(), 0.0f);
  for (int i = 0; i < 3; ++i) every_frame_call();
  CloseWindow();
  EXPECT_FALSE(IsWindowReady());
}

TEST(LayerWithoutWindow, FailedStartLeavesNothingOpen) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  SetConfigFlags(FLAG_FULLSCREEN_MODE | FLAG_VSYNC_HINT);
  InitWindow(0, 0, "Tiltbat");
  EXPECT_FALSE(IsWindowReady());
  EXPECT_TRUE(WindowShouldClose());
  every_frame_call();
  CloseWindow();
  CloseWindow();
  EXPECT_FALSE(IsWindowReady());
}

}  // namespace
