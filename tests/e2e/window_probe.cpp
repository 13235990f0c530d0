// A program on the layer with the game's window and loop, reporting what
// each iteration sees: the frame time (exactly), the time since InitWindow
// returned on a clock of its own, the resize flag and the screen size.
#include <time.h>

#include <cstdio>

#include "raylib.h"

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SetConfigFlags(FLAG_FULLSCREEN_MODE | FLAG_WINDOW_UNDECORATED | FLAG_VSYNC_HINT | FLAG_WINDOW_MAXIMIZED);
  InitWindow(0, 0, "Tiltbat");
  const double ready = now();
  if (!IsWindowReady()) return 1;
  SetTargetFPS(9999);
  while (!WindowShouldClose()) {
    const double since_init = now() - ready;
    std::printf("iteration dt=%a since_init=%.9f resized=%d screen=%dx%d\n",
                static_cast<double>(GetFrameTime()), since_init, IsWindowResized() ? 1 : 0, GetScreenWidth(),
                GetScreenHeight());
    BeginDrawing();
    ClearBackground(RED);
    EndDrawing();
  }
  return 0;
}
