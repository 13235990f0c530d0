/*
 * Pins a window to one size on X11 by making its minimum and maximum size hints equal; without an
 * X display it does nothing.
 */
#include "x11_size_hints.h"

#include <X11/Xutil.h>

#include "x11_glfw.h"

namespace rl {

void x11_fix_window_size(GLFWwindow *window, int width, int height) {
  const X11Window x = x11_window_of(window);
  if (x.display == nullptr) return;

  XSizeHints *hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  // Setting the hints replaces the whole property, so the present ones are read first and survive.
  XGetWMNormalHints(x.display, x.window, hints, &supplied);
  hints->flags |= PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(x.display, x.window, hints);
  XFree(hints);
  XFlush(x.display);
}

}  // namespace rl
