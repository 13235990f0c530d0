// GNOME's compositor, mutter, headless with one virtual monitor and no
// Xwayland. It offers no virtual keyboard and no screencopy protocol: keys
// and the scale go through its RemoteDesktop and DisplayConfig D-Bus
// interfaces (mutter_remote), and a picture would have to come through its
// ScreenCast interface and PipeWire, which the tests do not take: the
// game's own F12 screenshot stands in.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "needs.h"
#include "wayland_dbus.h"
#include "wayland_session.h"

namespace e2e {

namespace {

constexpr char kSocket[] = "wayland-tiltbat";
constexpr int kEvLeftAlt = 56, kEvF4 = 62;

std::string format_scale(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", scale);
  return text;
}

class Mutter : public WaylandSession {
 public:
  ~Mutter() override {
    remote_.stop();
    stop_process(pid_);
  }

  std::string start(int width, int height, double scale) override {
    const std::string mutter = find_program("mutter");
    if (mutter.empty()) return "mutter is not installed";
    if (std::string(MUTTER_REMOTE).empty()) return "mutter_remote was not built (needs libglib2.0-dev)";
    if (!home_.ok()) return "cannot make a home for the compositor's user";
    if (const std::string why = bus_.start(home_); !why.empty()) return why;
    const std::string remote = home_.install(MUTTER_REMOTE, "mutter_remote");
    if (remote.empty()) return "cannot copy mutter_remote";
    // Settings from the schemas' defaults (Alt+F4 closes), kept in memory.
    env_ = {"PATH=/usr/bin:/bin", "HOME=" + home_.dir(), "XDG_RUNTIME_DIR=" + home_.runtime(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "GSETTINGS_BACKEND=memory"};
    const std::string log = home_.dir() + "/mutter.log";
    pid_ = spawn_as(home_,
                    {mutter, "--wayland", "--headless", "--no-x11", "--wayland-display", kSocket,
                     "--virtual-monitor", std::to_string(width) + "x" + std::to_string(height)},
                    env_, log);
    if (!home_.wait_for_socket(kSocket, 30)) return "mutter did not start: " + log_tail(log);
    // Its D-Bus interfaces may come a moment after the socket.
    const std::string remote_log = home_.dir() + "/mutter_remote.log";
    if (!wait_until([&] { return remote_.start(home_, {remote}, env_, remote_log); }, 20))
      return "mutter's RemoteDesktop session did not start: " + log_tail(remote_log);
    if (scale != 1.0 && !set_scale(scale))
      return "mutter did not take the scale " + format_scale(scale) + ": " + log_tail(remote_log);
    return "";
  }
  const char *name() const override { return "mutter"; }
  std::vector<std::string> client_env() const override {
    return {"XDG_RUNTIME_DIR=" + home_.runtime(), std::string("WAYLAND_DISPLAY=") + kSocket};
  }
  uid_t client_uid() const override { return home_.uid(); }
  gid_t client_gid() const override { return home_.gid(); }

  bool key(int evdev_code, bool down) override {
    return remote_.command((down ? "down " : "up ") + std::to_string(evdev_code));
  }
  Image picture() override { return Image{}; }
  bool set_scale(double scale) override { return remote_.command("scale " + format_scale(scale)); }
  // Mutter's own close is its key binding, Alt+F4 by default, which closes
  // the focused window; it has no close by title to ask for. The game is
  // the only window, and focused.
  bool close_window(const std::string &) override {
    return key(kEvLeftAlt, true) && key(kEvF4, true) && key(kEvF4, false) && key(kEvLeftAlt, false);
  }
  void end(int signal) override {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  DesktopHome home_;
  SessionBus bus_;
  LineClient remote_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
};

}  // namespace

std::unique_ptr<WaylandSession> make_mutter() { return std::make_unique<Mutter>(); }

}  // namespace e2e
