/* The platform's own limit: a bare GLFW loop that opens a full-screen window
 * as the game does, clears it to the game's background and swaps, with no
 * drawing of ours. Prints its frame rate and CPU per frame, and the time
 * from launch to its first cleared frame when FLOOR_LAUNCH_NS gives the
 * launch (CLOCK_REALTIME, ns), to set the game's figures against what GLFW,
 * Mesa and the X server allow here. */
#include <GLFW/glfw3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

static double cpu_seconds(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

static double since_launch_ms(void) {
  const char *launch = getenv("FLOOR_LAUNCH_NS");
  if (launch == NULL) return -1;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return ((double)now.tv_sec * 1e9 + (double)now.tv_nsec - strtod(launch, NULL)) / 1e6;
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
  double first_frame_ms = -1;
  for (;;) {
    glClearColor(245 / 255.0f, 245 / 255.0f, 245 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    if (first_frame_ms < 0) first_frame_ms = since_launch_ms();
    glfwPollEvents();
    const double now = glfwGetTime() - start;
    if (t0 == 0 && now >= warm_up) {
      t0 = now;
      cpu0 = cpu_seconds();
      frames = 0;
    } else if (t0 > 0) {
      ++frames;
      if (now - t0 >= window_length) {
        printf("%d x %d: %.0f frames per second, %.1f ms CPU per frame", mode->width, mode->height,
               frames / (now - t0), (cpu_seconds() - cpu0) * 1000.0 / frames);
        if (first_frame_ms >= 0) printf(", first cleared frame %.0f ms after launch", first_frame_ms);
        printf("\n");
        break;
      }
    }
  }
  glfwTerminate();
  return 0;
}
