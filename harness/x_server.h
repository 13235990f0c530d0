// A private Xvfb server, its pixels through XGetImage and key events
// through XTest.
#ifndef TILTBAT_E2E_X_SERVER_H
#define TILTBAT_E2E_X_SERVER_H

#include <X11/Xlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "test_support.h"

namespace e2e {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb &o) const { return !(*this == o); }
};

constexpr Rgb kRaywhite{245, 245, 245};
constexpr Rgb kRed{230, 41, 55};
constexpr Rgb kGreen{0, 228, 48};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row from the top-left
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Writes a binary PPM, to look at a failure.
  void save_ppm(const std::string &path) const;
};

// The root window's pixels from the top-left, `width` by `height`; empty
// when the server gives none.
Image grab_root(Display *display, int width, int height);
// The same of one window (Xwayland has no pixels for its root).
Image grab_window(Display *display, Window window, int width, int height);

// An Xvfb server on a display number it picks itself; stopped on destruction.
class Xvfb {
 public:
  // `options` go on Xvfb's command line (such as "-extension", "GLX").
  Xvfb(int width, int height, const std::vector<std::string> &options = {});
  // Connects to a server that something else started (a compositor's
  // Xwayland), and leaves it running on destruction.
  Xvfb(const std::string &name, int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb &) = delete;
  Xvfb &operator=(const Xvfb &) = delete;

  const std::string &name() const { return name_; }  // ":N"
  Display *display() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }

  Image grab() const;
  Rgb pixel(int x, int y) const;
  // Holds a key down (XTest) until key_up; both reach the server at once.
  void key_down(unsigned long keysym) const;
  void key_up(unsigned long keysym) const;
  // Holds a key for the given time, long enough to span whole frames.
  void tap(unsigned long keysym, double hold_seconds = 0.15) const;
  // Holds keys for about `seconds`, pressed and released with no sync
  // between them so that the game most likely hears of them in the same
  // poll; returns how long they were held.
  double hold(std::initializer_list<unsigned long> keysyms, double seconds) const;
  // The top-level window titled `title`, or 0 when there is none yet.
  Window find_window(const std::string &title) const;
  // Asks a window to close, as a window manager does (WM_DELETE_WINDOW).
  void request_close(Window window) const;
  // Ends the server under its clients, as a crash or a logout does; the
  // calls above may not be used after it.
  void kill_server();
  // Stops the server (SIGSTOP), as a hung display is, and lets it go on;
  // only resume_server may be called in between.
  void pause_server() const;
  void resume_server() const;

 private:
  support::HelperProcess server_;
  std::string name_;
  Display *display_ = nullptr;
  int width_, height_;
};

// Left Control held while F12 is tapped: starts or stops a recording.
void hold_control_and_tap_f12(const Xvfb &x);

}  // namespace e2e

#endif
