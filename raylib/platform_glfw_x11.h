// The GLFW back end's X11 side: what GLFW 3.3 leaves undone or cannot tell
// on an X server. Its accessors are looked up at run time: the Wayland build
// of GLFW, which the same binary may be run on, has none of them.
#ifndef RL_PLATFORM_GLFW_X11_H
#define RL_PLATFORM_GLFW_X11_H

#include "rcore.h"

struct GLFWwindow;

namespace rl {

// A broken connection to the X server goes to display_lost.
void x11_watch_display();

// Gives the window minimum = maximum = width x height, as newer GLFW does, so
// that a window manager keeps its size when the monitor's video mode changes.
// Does nothing when GLFW is not talking to an X server.
void x11_fix_window_size(GLFWwindow *window, int width, int height);

// Who has the X input focus; the window itself when GLFW is not on X.
FocusHolder x11_focus_holder(GLFWwindow *window);

}  // namespace rl

#endif
