// Size hints that GLFW 3.3 leaves off a full-screen X11 window.
#ifndef RL_X11_SIZE_HINTS_H
#define RL_X11_SIZE_HINTS_H

struct GLFWwindow;

namespace rl {

// Gives the window minimum = maximum = width x height, as newer GLFW does, so
// that a window manager keeps its size when the monitor's video mode changes.
// Does nothing when GLFW is not talking to an X server.
void x11_fix_window_size(GLFWwindow *window, int width, int height);

}  // namespace rl

#endif
