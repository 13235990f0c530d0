#include "platform_glfw_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include "rcore.h"

namespace {

// Xlib's own handler exits at once, losing what the capture holds.
int on_io_error(Display *display) { rl::display_lost("X server", DisplayString(display)); }

}  // namespace

namespace rl {

void x11_watch_display() { XSetIOErrorHandler(on_io_error); }

void x11_fix_window_size(GLFWwindow *window, int width, int height) {
  using DisplayOf = Display *(*)();
  using WindowOf = Window (*)(GLFWwindow *);
  const auto display_of = reinterpret_cast<DisplayOf>(dlsym(RTLD_DEFAULT, "glfwGetX11Display"));
  const auto window_of = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "glfwGetX11Window"));
  if (display_of == nullptr || window_of == nullptr) return;
  Display *display = display_of();
  const Window x_window = window_of(window);
  if (display == nullptr || x_window == 0) return;

  XSizeHints *hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  XGetWMNormalHints(display, x_window, hints, &supplied);
  hints->flags |= PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(display, x_window, hints);
  XFree(hints);
  XFlush(display);
}

}  // namespace rl
