#include "wayland_display.h"

#include <dlfcn.h>

#include <cstdlib>

#include "rcore.h"

struct wl_display;

namespace {

wl_display *connection() {
  using DisplayOf = wl_display *(*)();
  static const auto display_of = reinterpret_cast<DisplayOf>(dlsym(RTLD_DEFAULT, "glfwGetWaylandDisplay"));
  return display_of != nullptr ? display_of() : nullptr;
}

}  // namespace

namespace rl {

bool wayland_in_use() { return connection() != nullptr; }

// A connection the compositor dropped makes GLFW 3.3 spin in its poll (events
// left queued that can no longer be dispatched) or report a close request;
// the connection's error state tells it from a close the compositor asked for.
void wayland_check_display() {
  using ErrorOf = int (*)(wl_display *);
  static const auto error_of = reinterpret_cast<ErrorOf>(dlsym(RTLD_DEFAULT, "wl_display_get_error"));
  wl_display *display = connection();
  if (display == nullptr || error_of == nullptr || error_of(display) == 0) return;
  const char *name = std::getenv("WAYLAND_DISPLAY");
  display_lost("Wayland display", name != nullptr && name[0] != '\0' ? name : "wayland-0");
}

}  // namespace rl
