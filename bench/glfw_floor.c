/* The platform's own limit: a bare GLFW loop that opens a full-screen window
 * as the game does, clears it to the game's background and swaps, with no
 * drawing of ours. Prints its frame rate and CPU per frame, to set the
 * game's figures against what GLFW, Mesa and the X server allow here. */
#include <GLFW/glfw3.h>
#include <stdio.h>
#include <sys/resource.h>

static double cpu_seconds(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

int main(void) {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  GLFWmonitor *monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode *mode = glfwGetVideoMode(monitor);
  GLFWwindow *window = glfwCreateWindow(mode->width, mode->height, "floor", monitor, NULL);
  if (window == NULL) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  const double warm_up = 1.5, window_length = 4.0;
  double start = glfwGetTime(), t0 = 0, cpu0 = 0;
  long frames = 0;
  for (;;) {
    glClearColor(245 / 255.0f, 245 / 255.0f, 245 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    glfwPollEvents();
    const double now = glfwGetTime() - start;
    if (t0 == 0 && now >= warm_up) {
      t0 = now;
      cpu0 = cpu_seconds();
      frames = 0;
    } else if (t0 > 0) {
      ++frames;
      if (now - t0 >= window_length) {
        printf("%d x %d: %.0f frames per second, %.1f ms CPU per frame\n", mode->width, mode->height,
               frames / (now - t0), (cpu_seconds() - cpu0) * 1000.0 / frames);
        break;
      }
    }
  }
  glfwTerminate();
  return 0;
}
