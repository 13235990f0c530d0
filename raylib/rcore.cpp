// Window life cycle, screen size, frame timing and the keyboard query.
#include "rcore.h"

namespace rl {
Core core;
}  // namespace rl

using rl::core;

namespace {

// The mode a full-screen window asks for: the first one that holds the
// screen size, else the current one.
void pick_fullscreen_mode() {
  rl::VideoMode modes[rl::kMaxVideoModes];
  const int count = rl::platform_video_modes(modes, rl::kMaxVideoModes);
  for (int i = 0; i < count; ++i) modes[i] = rl::mode_in_window_units(modes[i], core.window.monitor);
  rl::VideoMode chosen{};
  if (rl::closest_video_mode(modes, count, core.window.screen_width, core.window.screen_height, &chosen)) {
    core.window.display_width = chosen.width;
    core.window.display_height = chosen.height;
  }
  TraceLog(LOG_WARNING, "SYSTEM: Closest fullscreen videomode: %i x %i", core.window.display_width,
           core.window.display_height);
}

bool open_window(const rl::WindowHints &hints) {
  rl::WindowData &w = core.window;
  if (!rl::platform_init(w.monitor)) return false;
  // On a scaled Wayland output the mode is in device pixels, the window in
  // logical units: the screen takes the logical size.
  const rl::VideoMode mode = rl::mode_in_window_units(w.monitor.mode, w.monitor);
  w.display_width = mode.width;
  w.display_height = mode.height;
  if (w.screen_width == 0) w.screen_width = w.display_width;
  if (w.screen_height == 0) w.screen_height = w.display_height;

  const char *title = w.title != nullptr ? w.title : " ";
  bool opened = false;
  if (hints.fullscreen) {
    pick_fullscreen_mode();
    w.window_width = w.display_width;
    w.window_height = w.display_height;
    w.auto_iconify = true;
    opened = rl::platform_open_window(hints, w.display_width, w.display_height, title);
  } else {
    // A window as large as the screen stays up when it loses the focus.
    const bool covers_screen = w.screen_width == w.display_width && w.screen_height == w.display_height;
    w.window_width = w.screen_width;
    w.window_height = w.screen_height;
    w.auto_iconify = !covers_screen;
    opened = rl::platform_open_window(hints, w.screen_width, w.screen_height, title);
  }
  if (!opened) return false;

  w.render_width = w.screen_width;
  w.render_height = w.screen_height;
  TraceLog(LOG_INFO, "DISPLAY: Device initialized successfully");
  TraceLog(LOG_INFO, "    > Display size: %i x %i", w.display_width, w.display_height);
  TraceLog(LOG_INFO, "    > Screen size:  %i x %i", w.screen_width, w.screen_height);
  TraceLog(LOG_INFO, "    > Render size:  %i x %i", w.render_width, w.render_height);
  TraceLog(LOG_INFO, "    > Viewport offsets: %i, %i", 0, 0);
  return true;
}

// The clock, 0 without a window.
double now() { return core.window.ready ? rl::platform_time() : 0.0; }

// Sleeps most of the way, then spins: the scheduler overshoots short sleeps.
void wait_time(double seconds) {
  if (seconds < 0) return;
  const double destination = now() + seconds;
  rl::platform_sleep(seconds * 0.95);
  if (core.window.ready) {
    while (now() < destination) {
    }
  }
}

}  // namespace

extern "C" {

void SetConfigFlags(unsigned int flags) { core.config_flags |= flags; }

void InitWindow(int width, int height, const char *title) {
  if (core.window.ready) return;
  rl::endings_begin();
  TraceLog(LOG_INFO, "Initializing raylib %s", RAYLIB_VERSION);
  TraceLog(LOG_INFO, "Platform backend: DESKTOP (GLFW)");

  core.window = rl::WindowData{};
  core.window.screen_width = width;
  core.window.screen_height = height;
  if (title != nullptr && title[0] != '\0') core.window.title = title;
  rl::keys_reset(core.input.keys, KEY_ESCAPE);
  const rl::WindowHints hints = rl::hints_from_flags(core.config_flags);
  core.window.flags = hints.flags;
  core.window.fullscreen = hints.fullscreen;

  // The threads that GLFW, the X libraries and the GL driver start keep the
  // ending signals blocked for good; the start-up thread takes them meanwhile.
  const sigset_t signals_before = rl::endings_hold();
  const bool opened = open_window(hints);
  rl::endings_release(signals_before);
  // Unlike raylib 5.0, a failed platform start stops here: drawing on a
  // context that does not exist would crash.
  if (!opened) {
    rl::endings_cancel();
    return;
  }
  rl::endings_install();

  rl::gl_init_state();
  rl::draw_init();
  rl::draw_setup_viewport();
  rl::gl_clear(Color{0, 0, 0, 255});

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
  rl::endings_finish();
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

// The key events of the poll at the end of EndDrawing wrote this state.
bool IsKeyDown(int key) { return rl::keys_down(core.input.keys, key); }

void BeginDrawing(void) {
  rl::clock_begin_drawing(core.time.clock, now());
  core.draw.modelview = rl::matrix_identity();
}

void EndDrawing(void) {
  rl::draw_flush();
  if (core.window.ready) {
    rl::capture_before_swap();
    rl::platform_swap();
  }

  const double wait = rl::clock_end_drawing(core.time.clock, now());
  if (wait > 0.0) {
    wait_time(wait);
    rl::clock_after_wait(core.time.clock, now());
  }

  if (core.window.ready) {
    rl::poll_events();
    rl::capture_after_poll();
  }
}

}  // extern "C"
