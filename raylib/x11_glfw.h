// The X11 side of a GLFW window, looked up at run time: the Wayland build of
// GLFW, which the same binary may be run on, has no X11 accessors.
#ifndef RL_X11_GLFW_H
#define RL_X11_GLFW_H

#include <X11/Xlib.h>

#include "rcore.h"

struct GLFWwindow;

namespace rl {

struct X11Window {
  Display *display;  // null when GLFW is not talking to an X server
  Window window;
};

X11Window x11_window_of(GLFWwindow *window);

// Who has the X input focus; the window itself when GLFW is not on X.
FocusHolder x11_focus_holder(GLFWwindow *window);

}  // namespace rl

#endif
