// GLFW back end: window creation from the flags, event callbacks, swap,
// polling and the clock.
#include <GLFW/glfw3.h>

#include "rcore.h"
#include "rflags.h"
#include "x11_size_hints.h"

using rl::core;

namespace {

constexpr int kMaxVideoModes = 256;

void on_error(int code, const char *description) {
  TraceLog(LOG_WARNING, "GLFW: Error: %i Description: %s", code, description);
}

void on_size(GLFWwindow *, int width, int height) {
  rl::draw_setup_viewport(width, height);
  core.window.resized = true;
  // A full-screen window keeps its screen size; only the viewport follows.
  if (core.window.fullscreen) return;
  core.window.screen_width = width;
  core.window.screen_height = height;
}

// High-DPI scaling can make the framebuffer larger than the window.
void on_framebuffer_size(GLFWwindow *, int width, int height) {
  core.window.framebuffer_width = width;
  core.window.framebuffer_height = height;
}

void set_flag(unsigned flag, bool on) {
  if (on) core.window.flags |= flag;
  else core.window.flags &= ~flag;
}

void on_iconify(GLFWwindow *, int iconified) { set_flag(FLAG_WINDOW_MINIMIZED, iconified != 0); }

void on_maximize(GLFWwindow *, int maximized) { set_flag(FLAG_WINDOW_MAXIMIZED, maximized != 0); }

void on_focus(GLFWwindow *, int focused) { set_flag(FLAG_WINDOW_UNFOCUSED, focused == 0); }

void on_key(GLFWwindow *window, int key, int, int action, int mods) {
  if (rl::keys_event(core.input.keys, key, action, mods)) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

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

// Fills display_width/height with the mode a full-screen window will ask for.
void pick_fullscreen_mode(GLFWmonitor *monitor) {
  int count = 0;
  const GLFWvidmode *modes = glfwGetVideoModes(monitor, &count);
  rl::VideoMode list[kMaxVideoModes];
  if (count > kMaxVideoModes) count = kMaxVideoModes;
  for (int i = 0; i < count; ++i) list[i] = rl::VideoMode{modes[i].width, modes[i].height};
  rl::VideoMode chosen{};
  if (rl::closest_video_mode(list, count, core.window.screen_width, core.window.screen_height, &chosen)) {
    core.window.display_width = chosen.width;
    core.window.display_height = chosen.height;
  }
  TraceLog(LOG_WARNING, "SYSTEM: Closest fullscreen videomode: %i x %i", core.window.display_width,
           core.window.display_height);
}

}  // namespace

namespace rl {

bool platform_init(const char *title) {
  glfwSetErrorCallback(on_error);
  if (glfwInit() != GLFW_TRUE) {
    TraceLog(LOG_WARNING, "GLFW: Failed to initialize GLFW");
    return false;
  }

  const WindowHints hints = hints_from_flags(core.window.flags);
  core.window.flags = hints.flags;
  core.window.fullscreen = hints.fullscreen;
  apply_hints(hints);

  GLFWmonitor *monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode *mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (mode == nullptr) {
    TraceLog(LOG_WARNING, "GLFW: Failed to get primary monitor");
    glfwTerminate();
    return false;
  }
  core.window.display_width = mode->width;
  core.window.display_height = mode->height;
  if (core.window.screen_width == 0) core.window.screen_width = core.window.display_width;
  if (core.window.screen_height == 0) core.window.screen_height = core.window.display_height;

  const char *window_title = title != nullptr ? title : " ";
  GLFWwindow *window = nullptr;
  if (hints.fullscreen) {
    pick_fullscreen_mode(monitor);
    window = glfwCreateWindow(core.window.display_width, core.window.display_height, window_title, monitor,
                              nullptr);
    if (window != nullptr) x11_fix_window_size(window, core.window.display_width, core.window.display_height);
  } else {
    if (core.window.screen_width == core.window.display_width &&
        core.window.screen_height == core.window.display_height)
      glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
    window =
        glfwCreateWindow(core.window.screen_width, core.window.screen_height, window_title, nullptr, nullptr);
  }
  if (window == nullptr) {
    glfwTerminate();
    TraceLog(LOG_WARNING, "GLFW: Failed to initialize Window");
    return false;
  }

  glfwMakeContextCurrent(window);
  if (glfwGetCurrentContext() != window) {
    TraceLog(LOG_WARNING, "PLATFORM: Failed to initialize graphics device");
    glfwDestroyWindow(window);
    glfwTerminate();
    return false;
  }
  core.window.handle = window;

  glfwSwapInterval(0);
  if (hints.vsync) {
    glfwSwapInterval(1);
    TraceLog(LOG_INFO, "DISPLAY: Trying to enable VSYNC");
  }

  core.window.render_width = core.window.screen_width;
  core.window.render_height = core.window.screen_height;
  TraceLog(LOG_INFO, "DISPLAY: Device initialized successfully");
  TraceLog(LOG_INFO, "    > Display size: %i x %i", core.window.display_width, core.window.display_height);
  TraceLog(LOG_INFO, "    > Screen size:  %i x %i", core.window.screen_width, core.window.screen_height);
  TraceLog(LOG_INFO, "    > Render size:  %i x %i", core.window.render_width, core.window.render_height);
  TraceLog(LOG_INFO, "    > Viewport offsets: %i, %i", 0, 0);

  glfwGetFramebufferSize(window, &core.window.framebuffer_width, &core.window.framebuffer_height);
  glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
  glfwSetWindowSizeCallback(window, on_size);
  glfwSetWindowMaximizeCallback(window, on_maximize);
  glfwSetWindowIconifyCallback(window, on_iconify);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetKeyCallback(window, on_key);
  glfwSetInputMode(window, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
  return true;
}

void platform_close() {
  glfwDestroyWindow(core.window.handle);
  glfwTerminate();
}

void platform_swap() { glfwSwapBuffers(core.window.handle); }

void platform_poll_events() {
  keys_begin_poll(core.input.keys);
  core.window.resized = false;
  glfwPollEvents();
  // A minimised full-screen window waits here until it is restored.
  while ((core.window.flags & FLAG_WINDOW_MINIMIZED) && !(core.window.flags & FLAG_WINDOW_ALWAYS_RUN))
    glfwWaitEvents();
  core.window.should_close = glfwWindowShouldClose(core.window.handle) == GLFW_TRUE;
  glfwSetWindowShouldClose(core.window.handle, GLFW_FALSE);
}

double platform_time() { return glfwGetTime(); }

}  // namespace rl
