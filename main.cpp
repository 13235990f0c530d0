// Entry, start-up, window set-up, the frame loop and the stack of states it drives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game.h"
#include "main.h"

namespace tiltbat {

WindowSize WINDOW;
Vector2 WINDOWF;

State *state_buf[16];
StateStack state_stack;

namespace {

void *never_resize(void *, std::size_t) { return nullptr; }
void never_release(void *) {}

}  // namespace

void stack_init() {
  state_stack =
      StateStack{state_buf, 0, sizeof state_buf / sizeof state_buf[0], {never_resize, never_release}};
}

PushResult stack_push(State *state) {
  if (state_stack.length == state_stack.capacity) {
    const std::size_t wanted = 2 * state_stack.capacity + 8;
    void *grown = state_stack.allocator.resize(state_stack.items, wanted);
    if (grown == nullptr) return PushResult{0, AllocError::OutOfMemory};
    state_stack.items = static_cast<State **>(grown);
    state_stack.capacity = wanted;
  }
  state_stack.items[state_stack.length++] = state;
  return PushResult{1, AllocError::None};
}

State *stack_top() { return state_stack.items[state_stack.length - 1]; }

namespace {

// What raylib said while it opened the window: the first GLFW error names
// the cause of a failure, else the last warning names the step that failed.
struct OpeningLog {
  char glfw_error[512];
  char warning[512];
};

OpeningLog opening_log;

// Prints each line as raylib's own log does, and keeps what names a cause.
void log_while_opening(int level, const char *text, va_list args) {
  static const char *const prefixes[] = {
      "", "TRACE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "FATAL: "};
  char line[512];
  std::vsnprintf(line, sizeof line, text, args);
  const bool known = level >= LOG_TRACE && level <= LOG_FATAL;
  std::printf("%s%s\n", known ? prefixes[level] : "", line);
  std::fflush(stdout);
  if (level < LOG_WARNING) return;
  std::snprintf(opening_log.warning, sizeof opening_log.warning, "%s", line);
  // raylib reports GLFW's errors as "GLFW: Error: <code> Description: <text>".
  const char *description = std::strstr(line, " Description: ");
  if (opening_log.glfw_error[0] == '\0' && std::strncmp(line, "GLFW: Error: ", 13) == 0 &&
      description != nullptr)
    std::snprintf(opening_log.glfw_error, sizeof opening_log.glfw_error, "%s", description + 14);
}

// GLFW's words for a display that cannot be reached (X11, Wayland).
constexpr const char *kUnreachable[] = {"X11: The DISPLAY environment variable is missing",
                                        "X11: Failed to open display",
                                        "Wayland: Failed to connect to display"};

bool display_unreachable(const char *cause) {
  for (const char *unreachable : kUnreachable)
    if (std::strncmp(cause, unreachable, std::strlen(unreachable)) == 0) return true;
  return false;
}

void report_window_failure() {
  const char *cause = opening_log.glfw_error[0] != '\0' ? opening_log.glfw_error : opening_log.warning;
  if (cause[0] == '\0' || display_unreachable(cause))
    std::fputs(
        "Tiltbat: cannot open a window: no usable display (is DISPLAY set to a running X server, or "
        "WAYLAND_DISPLAY to a running Wayland compositor?)\n",
        stderr);
  else std::fprintf(stderr, "Tiltbat: cannot open a window: %s\n", cause);
}

void read_window_size() {
  WINDOW = WindowSize{GetScreenWidth(), GetScreenHeight()};
  WINDOWF = Vector2{static_cast<float>(WINDOW.width), static_cast<float>(WINDOW.height)};
}

}  // namespace

void hold_standard_descriptors() {
  // In order, so that each lands on its own number.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int placeholder = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) {
      dup2(placeholder, fd);
      close(placeholder);
    }
  }
}

int run() {
  hold_standard_descriptors();
  SetConfigFlags(FLAG_FULLSCREEN_MODE | FLAG_WINDOW_UNDECORATED | FLAG_VSYNC_HINT | FLAG_WINDOW_MAXIMIZED);
  opening_log = OpeningLog{};
  SetTraceLogCallback(log_while_opening);
  InitWindow(0, 0, "Tiltbat");
  SetTraceLogCallback(nullptr);
  if (!IsWindowReady()) {
    report_window_failure();
    return EXIT_FAILURE;
  }
  SetTargetFPS(9999);
  read_window_size();

  stack_init();
  stack_push(game_init());

  while (!WindowShouldClose()) {
    if (IsWindowResized()) read_window_size();
    State *top = stack_top();
    const float dt = GetFrameTime();
    top->update(top, dt);
    BeginDrawing();
    top->draw(top);
    EndDrawing();
  }

  for (std::size_t i = 0; i < state_stack.length; ++i) {
    if (state_stack.items[i] != nullptr) std::free(state_stack.items[i]);
  }
  CloseWindow();
  return EXIT_SUCCESS;
}

}  // namespace tiltbat

// Left out where tests or benchmarks bring the entry: the library of the shell
// and the game is built with TILTBAT_NO_ENTRY.
#ifndef TILTBAT_NO_ENTRY
int main() { return tiltbat::run(); }
#endif
