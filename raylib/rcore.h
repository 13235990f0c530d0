// The layer's one internal record and the seams to its GLFW and OpenGL back
// ends. Public calls live in rcore.cpp, rinput.cpp, rdraw.cpp and rlog.cpp;
// only platform_glfw.cpp talks to GLFW and only gl_backend.cpp to OpenGL.
#ifndef RL_RCORE_H
#define RL_RCORE_H

#include "raylib.h"
#include "rkeys.h"
#include "rmath.h"
#include "rtiming.h"

struct GLFWwindow;

namespace rl {

constexpr int kBatchQuads = 8192;

struct WindowData {
  GLFWwindow *handle;
  bool ready;
  bool should_close;
  bool resized;  // raised by a size event, cleared before the next poll
  bool fullscreen;
  unsigned flags;
  const char *title;
  int screen_width, screen_height;
  int display_width, display_height;
  int render_width, render_height;
};

struct TimeData {
  FrameClock clock;
  unsigned long long frame_counter;
};

struct InputData {
  KeyState keys;
};

struct DrawData {
  Matrix projection;
  Matrix modelview;
  float depth;
  int quads;
  float vertices[kBatchQuads * 4 * 3];
  unsigned char colors[kBatchQuads * 4 * 4];
  unsigned short indices[kBatchQuads * 6];
};

struct Core {
  WindowData window;
  TimeData time;
  InputData input;
  DrawData draw;
};

extern Core core;

// GLFW back end. platform_init opens the window and makes its context
// current; on failure it has logged why and left nothing open.
bool platform_init(const char *title);
void platform_close();
void platform_swap();
void platform_poll_events();
double platform_time();

// OpenGL back end.
void gl_init_state();
void gl_log_info();
void gl_viewport(int x, int y, int width, int height);
void gl_clear(Color color);
void gl_draw_quads(const float mvp[16], const float *vertices, const unsigned char *colors,
                   const unsigned short *indices, int quads);

// Drawing internals shared with the window code.
void draw_init();
void draw_setup_viewport(int width, int height);
void draw_flush();

}  // namespace rl

#endif
