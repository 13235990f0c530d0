// Entry, start-up, window set-up, the frame loop and the stack of states it drives.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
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
  InitWindow(0, 0, "Tiltbat");
  if (!IsWindowReady()) {
    std::fputs(
        "Tiltbat: cannot open a window: no usable display (is DISPLAY set to a running X server, or "
        "WAYLAND_DISPLAY to a running Wayland compositor?)\n",
        stderr);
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
