#include "platform_glfw_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace {

struct X11Window {
  Display *display;  // null when GLFW is not talking to an X server
  Window window;
};

X11Window x11_window_of(GLFWwindow *window) {
  using DisplayOf = Display *(*)();
  using WindowOf = Window (*)(GLFWwindow *);
  const auto display_of = reinterpret_cast<DisplayOf>(dlsym(RTLD_DEFAULT, "glfwGetX11Display"));
  const auto window_of = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "glfwGetX11Window"));
  if (display_of == nullptr || window_of == nullptr) return X11Window{nullptr, 0};
  X11Window x{display_of(), window_of(window)};
  if (x.window == 0) x.display = nullptr;
  return x;
}

// Xlib's own handler exits at once, losing what the capture holds.
int on_io_error(Display *display) { rl::display_lost("X server", DisplayString(display)); }

int ignore_error(Display *, XErrorEvent *) { return 0; }

// The window last found to be nobody's (the root, or one of the window
// manager's own). A focus parked there is asked about in every poll, and the
// walk up the tree would allocate each time.
Window nobodys = None;

// ICCCM: a window manager marks each client window it manages with WM_STATE.
bool managed(Display *display, Window w, Atom wm_state) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  const bool found = XGetWindowProperty(display, w, wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                                        &count, &after, &data) == Success &&
                     type != None;
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

namespace rl {

void x11_watch_display() { XSetIOErrorHandler(on_io_error); }

void x11_fix_window_size(GLFWwindow *window, int width, int height) {
  const X11Window x = x11_window_of(window);
  if (x.display == nullptr) return;

  XSizeHints *hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  XGetWMNormalHints(x.display, x.window, hints, &supplied);
  hints->flags |= PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(x.display, x.window, hints);
  XFree(hints);
  XFlush(x.display);
}

FocusHolder x11_focus_holder(GLFWwindow *window) {
  const X11Window x = x11_window_of(window);
  if (x.display == nullptr) return FocusHolder::Window;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x.display, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == nobodys) return FocusHolder::Nobody;

  // The windows looked at may be destroyed meanwhile; Xlib's default
  // handler would end the game on the error.
  XSync(x.display, False);
  int (*const previous)(Display *, XErrorEvent *) = XSetErrorHandler(ignore_error);
  const Atom wm_state = XInternAtom(x.display, "WM_STATE", False);
  FocusHolder holder = FocusHolder::Nobody;
  // From the focus up to the root: this window, or a managed one.
  for (Window w = focus; w != None;) {
    if (w == x.window) {
      holder = FocusHolder::Window;
      break;
    }
    if (managed(x.display, w, wm_state)) {
      holder = FocusHolder::Other;
      break;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x.display, w, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    w = parent == root ? None : parent;
  }
  XSync(x.display, False);
  XSetErrorHandler(previous);
  if (holder == FocusHolder::Nobody) nobodys = focus;
  return holder;
}

}  // namespace rl
