// KDE's compositor, KWin, on its virtual back end with one output and no
// Xwayland. Keys go through its fake input protocol (kwin_keys), which it
// offers only to a program that a .desktop file names; pictures come from
// its ScreenShot2 D-Bus interface and its close from a KWin script
// (kwin_control).
#include <cmath>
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

class KWin : public WaylandSession {
 public:
  ~KWin() override {
    keys_.stop();
    support::end_process(pid_, SIGTERM);
  }

  std::string start(int width, int height, double scale) override {
    const std::string installed = find_program("kwin_wayland");
    if (installed.empty()) return "kwin_wayland is not installed (kwin-wayland)";
    if (std::string(KWIN_KEYS).empty() || std::string(KWIN_CONTROL).empty())
      return "kwin_keys or kwin_control was not built (needs libwayland-dev, wayland-scanner, "
             "libglib2.0-dev)";
    if (!home_.ok()) return "cannot make a home for the compositor's user";
    if (const std::string why = bus_.start(home_); !why.empty()) return why;
    // The installed binary carries a file capability that a container may
    // refuse to exec; a copy carries none and runs the same.
    const std::string kwin = home_.install(installed, "kwin_wayland");
    const std::string keys = home_.install(KWIN_KEYS, "kwin_keys");
    control_ = home_.install(KWIN_CONTROL, "kwin_control");
    if (kwin.empty() || keys.empty() || control_.empty()) return "cannot copy kwin_wayland and the clients";
    // KWin reads the interfaces a client may bind from the .desktop file
    // whose Exec is the client's executable.
    const std::string desktop = home_.write("share/applications/tiltbat-kwin-keys.desktop",
                                            "[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Tiltbat test keys\n"
                                            "NoDisplay=true\n"
                                            "Exec=" +
                                                keys +
                                                "\n"
                                                "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    if (desktop.empty()) return "cannot write the keys' .desktop file";
    env_ = {"PATH=/usr/bin:/bin",
            "HOME=" + home_.dir(),
            "TMPDIR=" + home_.dir(),
            "XDG_RUNTIME_DIR=" + home_.runtime(),
            "XDG_DATA_DIRS=" + home_.dir() + "/share:/usr/local/share:/usr/share",
            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
            "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"};
    // The output's size is given in logical pixels, its mode is that times
    // the scale.
    const std::string log = home_.dir() + "/kwin.log";
    std::vector<std::string> argv = {kwin,
                                     "--virtual",
                                     "--width",
                                     std::to_string(static_cast<int>(std::lround(width / scale))),
                                     "--height",
                                     std::to_string(static_cast<int>(std::lround(height / scale))),
                                     "--socket",
                                     kSocket,
                                     "--no-lockscreen",
                                     "--no-global-shortcuts",
                                     "--no-kactivities"};
    if (scale != 1.0) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", scale);
      argv.insert(argv.end(), {"--scale", text});
    }
    pid_ = spawn_as(home_, argv, env_, log);
    if (!home_.wait_for_socket(kSocket, 30)) return "kwin_wayland did not start: " + log_tail(log);
    std::vector<std::string> client = env_;
    client.push_back(std::string("WAYLAND_DISPLAY=") + kSocket);
    const std::string keys_log = home_.dir() + "/kwin_keys.log";
    if (!wait_until([&] { return keys_.start(home_, {keys}, client, keys_log); }, 20))
      return "KWin gave no fake input: " + log_tail(keys_log);
    return "";
  }
  const char *name() const override { return "kwin"; }
  std::vector<std::string> client_env() const override {
    return {"XDG_RUNTIME_DIR=" + home_.runtime(), std::string("WAYLAND_DISPLAY=") + kSocket};
  }
  uid_t client_uid() const override { return home_.uid(); }
  gid_t client_gid() const override { return home_.gid(); }

  bool key(int evdev_code, bool down) override {
    return keys_.command((down ? "down " : "up ") + std::to_string(evdev_code));
  }
  Image picture() override {
    const std::string file = home_.dir() + "/picture.ppm";
    std::remove(file.c_str());
    if (run_as(home_, {control_, "picture", file}, env_, home_.dir() + "/kwin_control.log") != 0)
      return Image{};
    return ppm_image(file);
  }
  // KWin changes an output's scale through its output management protocol
  // (kscreen-doctor), which the tests have no client for.
  bool set_scale(double) override { return false; }
  bool close_window(const std::string &title) override {
    return run_as(home_, {control_, "close", title}, env_, home_.dir() + "/kwin_control.log") == 0;
  }
  void end(int signal) override { support::end_process(pid_, signal); }

 private:
  DesktopHome home_;
  SessionBus bus_;
  LineClient keys_;
  std::string control_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
};

}  // namespace

std::unique_ptr<WaylandSession> make_kwin() { return std::make_unique<KWin>(); }

}  // namespace e2e
