// The GLFW back end's Wayland side, looked up at run time: the X11 build
// of GLFW, which the same binary may be run on, has none of it.
#ifndef RL_PLATFORM_GLFW_WAYLAND_H
#define RL_PLATFORM_GLFW_WAYLAND_H

namespace rl {

// After glfwInit: finds the connection, if GLFW talks to a Wayland
// compositor; returns whether it does.
bool wayland_watch_display();
// A broken connection to the compositor goes to display_lost.
void wayland_check_display();

}  // namespace rl

#endif
