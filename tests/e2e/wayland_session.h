// A Wayland compositor that an end-to-end test starts headless (as nobody
// when the test runs as root, since compositors refuse root) and stops on
// destruction. Each compositor has its own way in for keys, pictures, the
// output's scale and its close; the tests drive them all through this.
#ifndef TILTBAT_E2E_WAYLAND_SESSION_H
#define TILTBAT_E2E_WAYLAND_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

class WaylandSession {
 public:
  virtual ~WaylandSession() = default;

  // Starts the compositor with one output of `width` x `height` device
  // pixels at `scale`. Returns an empty string when it is up, else why it
  // could not start (a missing binary or a refusal of this machine's).
  virtual std::string start(int width, int height, double scale) = 0;
  virtual const char *name() const = 0;
  // "NAME=value" entries that a client needs to reach the compositor.
  virtual std::vector<std::string> client_env() const = 0;
  // The user a client runs as to reach the compositor's socket.
  virtual uid_t client_uid() const = 0;
  virtual gid_t client_gid() const = 0;

  // Presses or releases a key given by its evdev code (KEY_LEFT is 105), as
  // a physical keyboard sends it; true once the compositor has it.
  virtual bool key(int evdev_code, bool down) = 0;
  // The whole output in device pixels; an empty image where the compositor
  // cannot be asked for one (the game's own F12 screenshot stands in then).
  virtual Image picture() = 0;
  // Changes the output's scale while clients run; false where unsupported.
  virtual bool set_scale(double scale) = 0;
  // Closes the window titled `title` as the compositor's own close does.
  virtual bool close_window(const std::string &title) = 0;
  // Ends the compositor by `signal`: SIGTERM as at a logout, SIGKILL as a crash.
  virtual void end(int signal) = 0;
};

std::unique_ptr<WaylandSession> make_sway();
std::unique_ptr<WaylandSession> make_weston();
std::unique_ptr<WaylandSession> make_mutter();
std::unique_ptr<WaylandSession> make_kwin();

}  // namespace e2e

#endif
