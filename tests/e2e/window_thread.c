// Preloaded into the game: starts a thread named "window-thread" from
// inside each XCreateWindow (GLFW's hidden helper window in glfwInit, the
// game's window in glfwCreateWindow), with whatever signal mask it finds
// there, as a GL driver or another library may do without blocking
// signals itself.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

static void *idle(void *unused) {
  (void)unused;
  for (;;) pause();
  return NULL;
}

Window XCreateWindow(Display *display, Window parent, int x, int y, unsigned width, unsigned height,
                     unsigned border, int depth, unsigned class, Visual *visual, unsigned long mask,
                     XSetWindowAttributes *attributes) {
  static int started;
  if (started++ < 4) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, idle, NULL) == 0) pthread_setname_np(thread, "window-thread");
  }
  Window (*real)(Display *, Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual *,
                 unsigned long, XSetWindowAttributes *) =
      (Window(*)(Display *, Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual *,
                 unsigned long, XSetWindowAttributes *))dlsym(RTLD_NEXT, "XCreateWindow");
  return real(display, parent, x, y, width, height, border, depth, class, visual, mask, attributes);
}
