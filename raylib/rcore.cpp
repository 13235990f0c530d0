// Window life cycle, screen size and frame timing.
#include "rcore.h"

#include <cerrno>
#include <ctime>

#include "rflags.h"

namespace rl {
Core core;
}  // namespace rl

using rl::core;

namespace {
unsigned config_flags;
}  // namespace

extern "C" {

void SetConfigFlags(unsigned int flags) { config_flags |= flags; }

void InitWindow(int width, int height, const char *title) {
  if (core.window.ready) return;
  TraceLog(LOG_INFO, "Initializing raylib %s", RAYLIB_VERSION);
  TraceLog(LOG_INFO, "Platform backend: DESKTOP (GLFW)");

  core.window = rl::WindowData{};
  core.window.screen_width = width;
  core.window.screen_height = height;
  core.window.flags = config_flags;
  if (title != nullptr && title[0] != '\0') core.window.title = title;
  rl::keys_reset(core.input.keys, KEY_ESCAPE);

  // Unlike raylib 5.0, a failed platform start stops here: drawing on a
  // context that does not exist would crash.
  if (!rl::platform_init(core.window.title)) return;

  rl::gl_init_state();
  rl::draw_init();
  rl::draw_setup_viewport(core.window.render_width, core.window.render_height);
  rl::gl_clear(BLACK);

  rl::capture_init();
  rl::clock_start(core.time.clock, rl::platform_time());
  core.window.ready = true;
  TraceLog(LOG_INFO, "PLATFORM: DESKTOP (GLFW): Initialized successfully");
}

void CloseWindow(void) {
  if (!core.window.ready) return;
  // A recording in progress is finished and saved, not dropped.
  rl::capture_close();
  rl::platform_close();
  core.window.ready = false;
  core.window.handle = nullptr;
  TraceLog(LOG_INFO, "Window closed successfully");
}

bool IsWindowReady(void) { return core.window.ready; }

bool WindowShouldClose(void) { return core.window.ready ? core.window.should_close : true; }

bool IsWindowResized(void) { return core.window.ready && core.window.resized; }

int GetScreenWidth(void) { return core.window.screen_width; }

int GetScreenHeight(void) { return core.window.screen_height; }

void SetTargetFPS(int fps) {
  core.time.clock.target = rl::target_frame_time(fps);
  TraceLog(LOG_INFO, "TIMER: Target time per frame: %02.03f milliseconds",
           static_cast<float>(core.time.clock.target) * 1000.0f);
}

float GetFrameTime(void) { return static_cast<float>(core.time.clock.frame); }

double GetTime(void) { return core.window.ready ? rl::platform_time() : 0.0; }

void WaitTime(double seconds) {
  if (seconds < 0) return;
  const double destination = GetTime() + seconds;
  // Sleep most of the way, then spin: the scheduler overshoots short sleeps.
  const double sleep_seconds = seconds * 0.95;
  timespec request{};
  request.tv_sec = static_cast<time_t>(sleep_seconds);
  request.tv_nsec = static_cast<long>((sleep_seconds - static_cast<double>(request.tv_sec)) * 1e9);
  while (nanosleep(&request, &request) == -1 && errno == EINTR) {
  }
  if (core.window.ready) {
    while (GetTime() < destination) {
    }
  }
}

void BeginDrawing(void) {
  rl::clock_begin_drawing(core.time.clock, GetTime());
  core.draw.modelview = rl::matrix_identity();
}

void EndDrawing(void) {
  rl::draw_flush();
  if (core.window.ready) {
    rl::capture_before_swap();
    rl::platform_swap();
  }

  const double wait = rl::clock_end_drawing(core.time.clock, GetTime());
  if (wait > 0.0) {
    WaitTime(wait);
    rl::clock_after_wait(core.time.clock, GetTime());
  }

  if (core.window.ready) {
    rl::platform_poll_events();
    rl::capture_after_poll();
  }
  core.time.frame_counter++;
}

}  // extern "C"
