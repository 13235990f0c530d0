// GNOME's compositor, mutter, headless with one virtual monitor and no
// Xwayland. It offers no virtual keyboard and no screencopy protocol: keys
// and the scale go through its RemoteDesktop and DisplayConfig D-Bus
// interfaces (mutter_remote), pictures through its ScreenCast interface and
// PipeWire (mutter_screencast), with a PipeWire daemon and WirePlumber of
// the session's own.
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
    support::end_process(pid_, SIGTERM);
    support::end_process(wireplumber_pid_, SIGTERM);
    support::end_process(pipewire_pid_, SIGTERM);
  }

  std::string start(int width, int height, double scale) override {
    const std::string mutter = find_program("mutter");
    if (mutter.empty()) return "mutter is not installed";
    for (const char *tool : {"pipewire", "wireplumber"})
      if (find_program(tool).empty()) return std::string(tool) + " is not installed";
    if (std::string(MUTTER_REMOTE).empty() || std::string(MUTTER_SCREENCAST).empty())
      return "mutter_remote or mutter_screencast was not built (needs libglib2.0-dev, libpipewire-0.3-dev)";
    if (!home_.ok()) return "cannot make a home for the compositor's user";
    if (const std::string why = bus_.start(home_); !why.empty()) return why;
    const std::string remote = home_.install(MUTTER_REMOTE, "mutter_remote");
    screencast_ = home_.install(MUTTER_SCREENCAST, "mutter_screencast");
    if (remote.empty() || screencast_.empty()) return "cannot copy mutter_remote and mutter_screencast";
    // Settings from the schemas' defaults (Alt+F4 closes), kept in memory.
    env_ = {"PATH=/usr/bin:/bin", "HOME=" + home_.dir(), "XDG_RUNTIME_DIR=" + home_.runtime(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "GSETTINGS_BACKEND=memory"};
    // Screen casts go through PipeWire, whose session manager links them.
    pipewire_pid_ = spawn_as(home_, {find_program("pipewire")}, env_, home_.dir() + "/pipewire.log");
    if (!home_.wait_for_socket("pipewire-0", 20))
      return "pipewire did not start: " + log_tail(home_.dir() + "/pipewire.log");
    wireplumber_pid_ = spawn_as(home_, {find_program("wireplumber")}, env_, home_.dir() + "/wireplumber.log");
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
  // A second try covers a session manager still setting up when the first
  // stream came.
  Image picture() override {
    const std::string file = home_.dir() + "/picture.ppm";
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::remove(file.c_str());
      if (run_as(home_, {screencast_, file}, env_, home_.dir() + "/mutter_screencast.log") == 0)
        return ppm_image(file);
    }
    return Image{};
  }
  bool set_scale(double scale) override { return remote_.command("scale " + format_scale(scale)); }
  // Mutter's own close is its key binding, Alt+F4 by default, which closes
  // the focused window; it has no close by title to ask for. The game is
  // the only window, and focused.
  bool close_window(const std::string &) override {
    return key(kEvLeftAlt, true) && key(kEvF4, true) && key(kEvF4, false) && key(kEvLeftAlt, false);
  }
  void end(int signal) override { support::end_process(pid_, signal); }

 private:
  DesktopHome home_;
  SessionBus bus_;
  LineClient remote_;
  std::string screencast_;
  std::vector<std::string> env_;
  pid_t pid_ = -1, pipewire_pid_ = -1, wireplumber_pid_ = -1;
};

}  // namespace

std::unique_ptr<WaylandSession> make_mutter() { return std::make_unique<Mutter>(); }

}  // namespace e2e
