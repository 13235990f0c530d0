// The X11 side of a GLFW window, looked up at run time: the Wayland build of
// GLFW, which the same binary may be run on, has no X11 accessors.
#ifndef RL_X11_GLFW_H
#define RL_X11_GLFW_H

#include <X11/Xlib.h>

struct GLFWwindow;

namespace rl {

struct X11Window {
  Display *display;  // null when GLFW is not talking to an X server
  Window window;
};

X11Window x11_window_of(GLFWwindow *window);

// Whether the X input focus is now on another client's window (one that a
// window manager manages), rather than on none, the root, the window's own
// or one of the manager's own windows.
bool x11_focus_went_elsewhere(GLFWwindow *window);

}  // namespace rl

#endif
