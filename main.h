// The shell's globals and its stack of states.
#ifndef TILTBAT_MAIN_H
#define TILTBAT_MAIN_H

#include <cstddef>
#include <cstdint>

#include "game.h"

namespace tiltbat {

struct WindowSize {
  std::int32_t width;
  std::int32_t height;
};

extern WindowSize WINDOW;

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

// Start-up, the frame loop and shutdown; returns the exit status.
int run();

}  // namespace tiltbat

#endif
