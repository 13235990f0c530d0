/* Linked into the game in sanitizer builds only. Mesa unloads its GL driver
 * when GLFW closes the X display, and LeakSanitizer then counts whatever the
 * driver's globals still pointed at as leaked, with no module name left to
 * suppress the report by. Keeping every module loaded until exit leaves those
 * blocks reachable, while leaks of our own are reported as ever. */
#include <dlfcn.h>

int dlclose(void *handle) {
  (void)handle;
  return 0;
}
