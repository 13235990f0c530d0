// Weston on its headless back end with the pixman renderer and its desktop
// shell. Weston offers clients no virtual keyboard, so keys, and the close
// its shells send, come from a module of the tests' own (weston_keys.c)
// loaded into it; pictures from weston-screenshooter (started with --debug,
// which offers the screenshooter to every client).
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "needs.h"
#include "wayland_compositor.h"
#include "wayland_session.h"

namespace e2e {

namespace {

class Weston : public WaylandSession {
 public:
  ~Weston() override {
    if (commands_ >= 0) close(commands_);
  }

  std::string start(int width, int height, double scale) override {
    for (const char *tool : {"weston", "weston-screenshooter", "setpriv"})
      if (find_program(tool).empty()) return std::string(tool) + " is not installed";
    if (std::string(WESTON_KEYS).empty())
      return "the weston module for keys was not built (needs libweston-10-dev)";
    const int whole = static_cast<int>(std::lround(scale));
    if (whole < 1 || whole != scale) return "weston's headless back end takes whole scales only";
    // A copy of the module in weston's home: the build tree may be closed
    // to the user weston runs as.
    const std::string module = weston_.home() + "/weston_keys.so";
    std::error_code ec;
    std::filesystem::copy_file(WESTON_KEYS, module, ec);
    if (ec || chmod(module.c_str(), 0755) != 0)
      return "the weston module could not be copied: " + ec.message();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return "socketpair failed";
    commands_ = pair[0];
    const int theirs = dup(pair[1]);  // without close-on-exec
    close(pair[1]);
    // The headless back end's size is in logical units.
    const bool spawned =
        weston_.spawn({find_program("weston"), "--backend=headless-backend.so", "--use-pixman", "--no-config",
                       "--debug", "--socket=wayland-tiltbat", "--width=" + std::to_string(width / whole),
                       "--height=" + std::to_string(height / whole), "--scale=" + std::to_string(whole),
                       "--modules=" + module},
                      {"PATH=/usr/bin:/bin", "TILTBAT_WESTON_FD=" + std::to_string(theirs)}, theirs);
    close(theirs);
    if (!spawned) return "weston could not be started";
    const bool up =
        wait_until([&] { return !weston_.socket("wayland-tiltbat").empty() || !weston_.running(); }, 20) &&
        weston_.running() && command("ping");
    if (!up) return "headless weston did not start: " + weston_.log();
    return "";
  }
  const char *name() const override { return "weston"; }
  std::vector<std::string> client_env() const override {
    return {"XDG_RUNTIME_DIR=" + weston_.runtime(), "WAYLAND_DISPLAY=wayland-tiltbat"};
  }
  uid_t client_uid() const override { return weston_.uid(); }
  gid_t client_gid() const override { return weston_.gid(); }

  bool key(int evdev_code, bool down) override {
    return command((down ? "down " : "up ") + std::to_string(evdev_code));
  }
  // The screenshooter writes wayland-screenshot-<time>.png into its working
  // directory.
  Image picture() override {
    const std::string dir = weston_.home() + "/shots";
    std::filesystem::create_directory(dir);
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::all, ec);
    if (!run_command("cd '" + dir + "' && " + weston_.as_client(client_env()) + "weston-screenshooter 2>&1"))
      return Image{};
    Image img;
    for (const std::string &name : directory_entries(dir)) {
      img = png_image(dir + "/" + name);
      std::filesystem::remove(dir + "/" + name, ec);
    }
    return img;
  }
  bool set_scale(double) override { return false; }
  bool close_window(const std::string &title) override { return command("close " + title); }
  void end(int signal) override { weston_.end(signal); }

 private:
  // One command to the module; true when it answers "ok".
  bool command(const std::string &line) {
    const std::string text = line + "\n";
    if (commands_ < 0 || write(commands_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return false;
    char reply[4] = {};
    std::size_t got = 0;
    while (got < 3) {
      const ssize_t n = read(commands_, reply + got, 3 - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return std::string(reply) == "ok\n";
  }

  Compositor weston_;
  int commands_ = -1;
};

}  // namespace

std::unique_ptr<WaylandSession> make_weston() { return std::make_unique<Weston>(); }

}  // namespace e2e
