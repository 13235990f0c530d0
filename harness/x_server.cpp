/*
 * Runs an Xvfb server, or joins one already running, and works it over a single Xlib connection:
 * pixels come out through XGetImage and are unpacked into Rgb values, keys go in through XTest.
 * The calls that send keys or a close request end in XSync, so the server has processed them on
 * return, though its clients may not have reacted. Set-up failures and failed grabs by the class
 * throw std::runtime_error, while the free grab functions return an empty Image.
 */
#include "x_server.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace e2e {

namespace {

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what); }

int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7 without consulting the
// image's masks: 0xe62937 becomes {230, 41, 55}, which is kRed.
Rgb rgb_of(unsigned long v) {
  return Rgb{static_cast<std::uint8_t>((v >> 16) & 0xff), static_cast<std::uint8_t>((v >> 8) & 0xff),
             static_cast<std::uint8_t>(v & 0xff)};
}

}  // namespace

void Image::save_ppm(const std::string &path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  // Rgb is three bytes, just the P6 sample layout, so the vector goes out as it lies in memory;
  // another field in Rgb would break this.
  out.write(reinterpret_cast<const char *>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 3));
}

Xvfb::Xvfb(int width, int height, const std::vector<std::string> &options) : width_(width), height_(height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe failed");
  // The write end without close-on-exec, for the server to say its number.
  const int theirs = dup(fds[1]);
  close(fds[1]);
  support::Spawn spawn;
  spawn.argv = {"Xvfb",      "-displayfd", std::to_string(theirs),
                "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
                "-nolisten", "tcp",        "-noreset"};
  spawn.argv.insert(spawn.argv.end(), options.begin(), options.end());
  spawn.keep = theirs;
  const bool started = server_.start(spawn);
  close(theirs);
  // Non-blocking, so the check below returns false when the pipe holds nothing yet instead of
  // blocking inside wait_ready.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // Kept outside the lambda, so digits that arrive in pieces add up: "1", then "02" and a newline,
  // give "102" and the name ":102".
  std::string number;
  const bool told = started && server_.wait_ready(
                                   [&] {
                                     char c;
                                     while (read(fds[0], &c, 1) == 1) {
                                       if (c == '\n') return true;
                                       number += c;
                                     }
                                     return false;
                                   },
                                   30);
  close(fds[0]);
  if (!told || number.empty()) fail("Xvfb did not report a display number");
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) fail("cannot connect to Xvfb on " + name_);
}

// Leaves server_ unstarted. The sizes are taken as given: grab asks for exactly that rectangle,
// which must lie within the root window for XGetImage to succeed.
Xvfb::Xvfb(const std::string &name, int width, int height) : name_(name), width_(width), height_(height) {
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) fail("cannot connect to the X server on " + name_);
}

Xvfb::~Xvfb() {
  // A paused server would never answer the goodbye.
  resume_server();
  if (display_ != nullptr) XCloseDisplay(display_);
}

Image grab_root(Display *display, int width, int height) {
  return grab_window(display, DefaultRootWindow(display), width, height);
}

Image grab_window(Display *display, Window window, int width, int height) {
  XImage *xi = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                         AllPlanes, ZPixmap);
  Image img;
  if (xi == nullptr) return img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      img.pixels[static_cast<std::size_t>(y) * width + x] = rgb_of(XGetPixel(xi, x, y));
  }
  XDestroyImage(xi);
  return img;
}

Image Xvfb::grab() const {
  Image img = grab_root(display_, width_, height_);
  if (img.pixels.empty()) fail("XGetImage failed");
  return img;
}

// Fetches a 1 by 1 image, so the wanted pixel is at (0, 0) in it whatever x and y are.
Rgb Xvfb::pixel(int x, int y) const {
  XImage *img = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  if (img == nullptr) fail("XGetImage failed");
  const Rgb c = rgb_of(XGetPixel(img, 0, 0));
  XDestroyImage(img);
  return c;
}

// XTest wants keycodes, so the keysym is looked up in the keyboard mapping; one that no key
// carries yields keycode 0.
void Xvfb::key_down(unsigned long keysym) const {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, CurrentTime);
  XSync(display_, False);
}

void Xvfb::key_up(unsigned long keysym) const {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), False, CurrentTime);
  XSync(display_, False);
}

void Xvfb::tap(unsigned long keysym, double hold_seconds) const {
  key_down(keysym);
  support::sleep_for(hold_seconds);
  key_up(keysym);
}

// Queues a whole batch of events before one XSync. The clock runs from before the press until the
// release has been processed, so the result includes round trips and any oversleeping.
double Xvfb::hold(std::initializer_list<unsigned long> keysyms, double seconds) const {
  const auto press = [&](bool down) {
    for (unsigned long k : keysyms)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, k), down, CurrentTime);
    XSync(display_, False);
  };
  const auto t0 = support::Clock::now();
  press(true);
  support::sleep_for(seconds);
  press(false);
  return support::seconds(t0, support::Clock::now());
}

// Looks only at direct children of the root and wants the whole window name to equal `title`; the
// first match ends the loop.
Window Xvfb::find_window(const std::string &title) const {
  Window root_return, parent;
  Window *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count) == 0)
    return 0;
  // A window may be destroyed between the listing and the query (the game's
  // start-up makes and drops windows); it is not the one looked for, and
  // Xlib's default handler would end the test on the BadWindow.
  XSync(display_, False);
  int (*const previous)(Display *, XErrorEvent *) = XSetErrorHandler(ignore_x_error);
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char *name = nullptr;
    if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  // Brings in any error still on its way while the ignoring handler is installed; after the
  // restore it would reach the previous one.
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (children != nullptr) XFree(children);
  return found;
}

// With an empty event mask the server delivers the message to the client that created the window.
// Closing is up to that client, so the window may still exist on return.
void Xvfb::request_close(Window window) const {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &e);
  XSync(display_, False);
}

void Xvfb::kill_server() {
  // Our own connection goes first: Xlib would end this process on it.
  if (display_ != nullptr) XCloseDisplay(display_);
  // Null tells the destructor that no connection is left to close.
  display_ = nullptr;
  server_.end(SIGKILL);
}

void Xvfb::pause_server() const { server_.signal(SIGSTOP); }

void Xvfb::resume_server() const { server_.signal(SIGCONT); }

// Control goes down first and comes up last, so F12 falls wholly within it; with tap's default
// hold, Control is down for about 0.1 + 0.15 + 0.05 = 0.3 s.
void hold_control_and_tap_f12(const Xvfb &x) {
  x.key_down(XK_Control_L);
  support::sleep_for(0.1);
  x.tap(XK_F12);
  support::sleep_for(0.05);
  x.key_up(XK_Control_L);
}

}  // namespace e2e
