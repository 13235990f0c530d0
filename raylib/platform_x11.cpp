// The GLFW back end's X11 side. Xlib's own handler of a broken connection
// exits at once, losing what the capture holds; this one saves it first.
#include <X11/Xlib.h>

#include "rcore.h"

namespace {

int on_io_error(Display *display) { rl::display_lost("X server", DisplayString(display)); }

}  // namespace

namespace rl {

void platform_watch_display() { XSetIOErrorHandler(on_io_error); }

}  // namespace rl
