/* Preloaded into the game by tests that need to know, from outside the
 * game's own code, where each frame ends and when a key went down or up as
 * GLFW reported it. Marks go to standard output with one write each, so they
 * fall in order between the game's own lines:
 *   "@swap"              after every buffer swap (the end of a frame)
 *   "@key <code> down"   before the layer hears of a press
 *   "@key <code> up"     before the layer hears of a release
 *   "@interval <n>"      when the layer sets the swap interval
 * Key codes are GLFW's (263 Left, 262 Right), which raylib's equal. */
#define _GNU_SOURCE
#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

static GLFWkeyfun layer_on_key;

static void mark(const char *text, int length) {
  /* The tests that read marks give the game a writable output. */
  const ssize_t written = write(STDOUT_FILENO, text, (size_t)length);
  (void)written;
}

static void marking_on_key(GLFWwindow *window, int key, int scancode, int action, int mods) {
  if (action == GLFW_PRESS || action == GLFW_RELEASE) {
    char text[32];
    const int length = snprintf(text, sizeof text, "@key %d %s\n", key, action == GLFW_PRESS ? "down" : "up");
    mark(text, length);
  }
  if (layer_on_key != NULL) layer_on_key(window, key, scancode, action, mods);
}

GLFWkeyfun glfwSetKeyCallback(GLFWwindow *window, GLFWkeyfun callback) {
  GLFWkeyfun (*next)(GLFWwindow *, GLFWkeyfun) =
      (GLFWkeyfun(*)(GLFWwindow *, GLFWkeyfun))dlsym(RTLD_NEXT, "glfwSetKeyCallback");
  const GLFWkeyfun previous = layer_on_key;
  layer_on_key = callback;
  next(window, callback != NULL ? marking_on_key : NULL);
  return previous;
}

void glfwSwapBuffers(GLFWwindow *window) {
  static void (*next)(GLFWwindow *);
  if (next == NULL) next = (void (*)(GLFWwindow *))dlsym(RTLD_NEXT, "glfwSwapBuffers");
  next(window);
  mark("@swap\n", 6);
}

void glfwSwapInterval(int interval) {
  static void (*next)(int);
  if (next == NULL) next = (void (*)(int))dlsym(RTLD_NEXT, "glfwSwapInterval");
  next(interval);
  char text[32];
  mark(text, snprintf(text, sizeof text, "@interval %d\n", interval));
}
