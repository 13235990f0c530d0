/* Preloaded into the emulated game ahead of the frame marks: a clock that
 * stands still within a frame and moves on by 1/60 s at every buffer swap,
 * so that every frame time, and so every place the paddle takes, is known
 * beforehand. After n swaps glfwGetTime returns n / 60.0. */
#define _GNU_SOURCE
#include <GLFW/glfw3.h>
#include <dlfcn.h>

static double swaps;

double glfwGetTime(void) { return swaps / 60.0; }

void glfwSwapBuffers(GLFWwindow *window) {
  static void (*next)(GLFWwindow *);
  if (next == NULL) next = (void (*)(GLFWwindow *))dlsym(RTLD_NEXT, "glfwSwapBuffers");
  next(window);
  swaps += 1.0;
}
