#include "platform_glfw_x11.h"

#include <X11/Xutil.h>

#include "x11_glfw.h"

#include "rcore.h"

namespace {

// Xlib's own handler exits at once, losing what the capture holds.
int on_io_error(Display *display) { rl::display_lost("X server", DisplayString(display)); }

}  // namespace

namespace rl {

void x11_watch_display() { XSetIOErrorHandler(on_io_error); }

void x11_fix_window_size(GLFWwindow *window, int width, int height) {
  const X11Window x = x11_window_of(window);
  if (x.display == nullptr) return;

  XSizeHints *hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  XGetWMNormalHints(x.display, x.window, hints, &supplied);
  hints->flags |= PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(x.display, x.window, hints);
  XFree(hints);
  XFlush(x.display);
}

}  // namespace rl
