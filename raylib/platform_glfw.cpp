// GLFW back end: window creation from the hints, callbacks that report
// through the core's event interface, swap, polling and the clock. What
// GLFW 3.3 leaves undone on X11 and on Wayland is in platform_glfw_x11.cpp
// and platform_glfw_wayland.cpp.
#include <GLFW/glfw3.h>

#include <cerrno>
#include <ctime>

#include "platform_glfw_wayland.h"
#include "platform_glfw_x11.h"
#include "rcore.h"

using rl::core;

namespace {

GLFWwindow *window() { return static_cast<GLFWwindow *>(core.window.handle); }

void on_error(int code, const char *description) {
  TraceLog(LOG_WARNING, "GLFW: Error: %i Description: %s", code, description);
}

void on_size(GLFWwindow *, int width, int height) { rl::input_window_size(width, height); }

void on_framebuffer_size(GLFWwindow *, int width, int height) { rl::input_framebuffer_size(width, height); }

void on_iconify(GLFWwindow *, int iconified) { rl::input_window_iconify(iconified != 0); }

void on_focus(GLFWwindow *, int) { rl::input_window_focus(); }

void on_close(GLFWwindow *) { rl::input_window_close_request(); }

void on_key(GLFWwindow *, int key, int, int action, int mods) { rl::input_key(key, action, mods); }

void apply_hints(const rl::WindowHints &hints) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, hints.visible ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, hints.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, hints.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, hints.focused ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, hints.floating ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, hints.transparent ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, hints.scale_to_monitor ? GLFW_TRUE : GLFW_FALSE);
  // Drawing is 2D with the depth test off, so no depth or stencil buffer:
  // a software rasteriser would otherwise clear one every frame for nothing.
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  if (hints.samples > 0) {
    TraceLog(LOG_INFO, "DISPLAY: Trying to enable MSAA x4");
    glfwWindowHint(GLFW_SAMPLES, hints.samples);
  }
}

}  // namespace

namespace rl {

bool platform_init(MonitorInfo &monitor) {
  glfwSetErrorCallback(on_error);
  if (glfwInit() != GLFW_TRUE) {
    TraceLog(LOG_WARNING, "GLFW: Failed to initialize GLFW");
    return false;
  }
  x11_watch_display();
  const bool wayland = wayland_watch_display();
  GLFWmonitor *primary = glfwGetPrimaryMonitor();
  const GLFWvidmode *mode = primary != nullptr ? glfwGetVideoMode(primary) : nullptr;
  if (mode == nullptr) {
    TraceLog(LOG_WARNING, "GLFW: Failed to get primary monitor");
    glfwTerminate();
    return false;
  }
  // GLFW 3.3 reports Wayland's modes in device pixels, its windows in
  // logical units of the output's (integer) scale.
  float scale = 1.0f;
  glfwGetMonitorContentScale(primary, &scale, nullptr);
  monitor = MonitorInfo{VideoMode{mode->width, mode->height}, wayland, scale};
  return true;
}

int platform_video_modes(VideoMode *modes, int max) {
  int count = 0;
  const GLFWvidmode *list = glfwGetVideoModes(glfwGetPrimaryMonitor(), &count);
  if (count > max) count = max;
  for (int i = 0; i < count; ++i) modes[i] = VideoMode{list[i].width, list[i].height};
  return count;
}

bool platform_open_window(const WindowHints &hints, int width, int height, const char *title) {
  apply_hints(hints);
  // The core decides when a focus loss minimises (input_window_focus).
  glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
  GLFWmonitor *monitor = hints.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
  GLFWwindow *created = glfwCreateWindow(width, height, title, monitor, nullptr);
  if (created == nullptr) {
    glfwTerminate();
    TraceLog(LOG_WARNING, "GLFW: Failed to initialize Window");
    return false;
  }

  glfwMakeContextCurrent(created);
  if (glfwGetCurrentContext() != created) {
    TraceLog(LOG_WARNING, "PLATFORM: Failed to initialize graphics device");
    glfwDestroyWindow(created);
    glfwTerminate();
    return false;
  }
  core.window.handle = created;
  if (hints.fullscreen) x11_fix_window_size(created, width, height);

  glfwSwapInterval(0);
  if (hints.vsync) {
    glfwSwapInterval(1);
    TraceLog(LOG_INFO, "DISPLAY: Trying to enable VSYNC");
  }

  int fb_width = 0, fb_height = 0;
  glfwGetFramebufferSize(created, &fb_width, &fb_height);
  input_framebuffer_size(fb_width, fb_height);
  glfwSetFramebufferSizeCallback(created, on_framebuffer_size);
  glfwSetWindowSizeCallback(created, on_size);
  glfwSetWindowIconifyCallback(created, on_iconify);
  glfwSetWindowFocusCallback(created, on_focus);
  glfwSetWindowCloseCallback(created, on_close);
  glfwSetKeyCallback(created, on_key);
  glfwSetInputMode(created, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
  return true;
}

void platform_close() {
  glfwDestroyWindow(window());
  glfwTerminate();
}

void platform_iconify_window() { glfwIconifyWindow(window()); }

FocusHolder platform_focus_holder() { return x11_focus_holder(window()); }

void platform_swap() { glfwSwapBuffers(window()); }

// A lost compositor is looked for before the poll, which would spin on it,
// and after, which would report it as a close request.
void platform_poll_events() {
  wayland_check_display();
  glfwPollEvents();
  wayland_check_display();
}

// GLFW's wait goes on through signals; waking now and then lets a signal
// that asks to close end a minimised wait.
void platform_wait_events() {
  wayland_check_display();
  glfwWaitEventsTimeout(0.25);
  wayland_check_display();
}

double platform_time() { return glfwGetTime(); }

void platform_sleep(double seconds) {
  timespec request{};
  request.tv_sec = static_cast<time_t>(seconds);
  request.tv_nsec = static_cast<long>((seconds - static_cast<double>(request.tv_sec)) * 1e9);
  while (nanosleep(&request, &request) == -1 && errno == EINTR) {
  }
}

}  // namespace rl
