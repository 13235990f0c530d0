// The shell's contract: the header every state record begins with, the
// stack of states, the window-size globals and the start-up steps.
#ifndef TILTBAT_MAIN_H
#define TILTBAT_MAIN_H

#include <cstddef>
#include <cstdint>

#include "raylib.h"

namespace tiltbat {

enum class StateKind : std::uint8_t { None = 0, Game = 1 };

struct State;

// The concrete record behind a header, with its kind.
struct StateVariant {
  void *record;
  StateKind kind;
};

// Begins every state record, so a record and its header share one address.
struct State {
  void (*update)(State *state, float dt);
  void (*draw)(State *state);
  StateVariant variant;
};

struct WindowSize {
  std::int32_t width;
  std::int32_t height;
};

// The screen size, written only by the shell, both together.
extern WindowSize WINDOW;
extern Vector2 WINDOWF;

// Growth goes through this; the stack's own never provides memory.
struct Allocator {
  void *(*resize)(void *block, std::size_t count);
  void (*release)(void *block);
};

enum class AllocError { None, OutOfMemory };

struct PushResult {
  std::size_t added;
  AllocError error;
};

struct StateStack {
  State **items;
  std::size_t length;
  std::size_t capacity;
  Allocator allocator;
};

extern State *state_buf[16];
extern StateStack state_stack;

void stack_init();
PushResult stack_push(State *state);
State *stack_top();  // requires length >= 1

// Parks /dev/null on each of descriptors 0, 1 and 2 that is closed, so
// that no file the process opens later (the X connection, a capture) takes
// its number: read-only on 0 and on 1, where the trace lines keep failing as
// on a closed output; write-only on 2, where the GL driver's warnings go.
// Called once at start-up, before anything is opened.
void hold_standard_descriptors();

// Start-up, the frame loop and shutdown; returns the exit status.
int run();

}  // namespace tiltbat

#endif
