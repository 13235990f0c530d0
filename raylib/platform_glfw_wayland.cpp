#include "platform_glfw_wayland.h"

#include <dlfcn.h>

#include <cstdlib>

#include "rcore.h"

struct wl_display;

namespace {

using ErrorOf = int (*)(wl_display *);
using Roundtrip = int (*)(wl_display *);

wl_display *display;
ErrorOf error_of;
Roundtrip roundtrip;

}  // namespace

namespace rl {

bool wayland_watch_display() {
  // Looked up once, here: a failed dlsym allocates its error message.
  using DisplayOf = wl_display *(*)();
  const auto display_of = reinterpret_cast<DisplayOf>(dlsym(RTLD_DEFAULT, "glfwGetWaylandDisplay"));
  display = display_of != nullptr ? display_of() : nullptr;
  error_of = reinterpret_cast<ErrorOf>(dlsym(RTLD_DEFAULT, "wl_display_get_error"));
  roundtrip = reinterpret_cast<Roundtrip>(dlsym(RTLD_DEFAULT, "wl_display_roundtrip"));
  return display != nullptr;
}

// A connection the compositor dropped makes GLFW 3.3 spin in its poll (events
// left queued that can no longer be dispatched) or report a close request;
// the connection's error state tells it from a close the compositor asked for.
void wayland_check_display() {
  if (display == nullptr || error_of == nullptr) return;
  // GLFW also takes a flush that fails with EPIPE, which leaves no error
  // state, for a close request: a round trip then meets the closed socket.
  if (error_of(display) == 0 && core.window.close_requested && roundtrip != nullptr) roundtrip(display);
  if (error_of(display) == 0) return;
  const char *name = std::getenv("WAYLAND_DISPLAY");
  display_lost("Wayland display", name != nullptr && name[0] != '\0' ? name : "wayland-0");
}

}  // namespace rl
