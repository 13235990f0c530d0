// Headless sway: keys from the tests' virtual keyboard (wayland_keys.c),
// pictures from grim, the scale and the close through swaymsg.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "needs.h"
#include "wayland_compositor.h"
#include "wayland_dbus.h"
#include "wayland_session.h"

namespace e2e {

namespace {

// Writes a config, spawns sway through sway_ and polls until both sockets exist and the output is
// listed; only then does the virtual keyboard join as an ordinary client. Afterwards keys go down
// the keyboard's line commands, while pictures, scale and close each run a shell command as sway's
// user.
class Sway : public WaylandSession {
 public:
  ~Sway() override {
    // The keyboard first: its compositor ending under it is no test's point.
    keyboard_.stop();
  }

  std::string start(int width, int height, double scale) override {
    for (const char *tool : {"sway", "swaymsg", "grim", "setpriv"})
      if (find_program(tool).empty()) return std::string(tool) + " is not installed";
    if (std::string(WAYLAND_KEYS).empty())
      return "the virtual keyboard was not built (needs libwayland-dev, libxkbcommon-dev, wayland-scanner)";
    const std::string config = sway_.home() + "/config";
    // The temporary stream is closed at the end of this statement, so the config is complete on
    // disk before sway is spawned to read it.
    std::ofstream(config) << "output HEADLESS-1 resolution " << width << "x" << height << " scale " << scale
                          << "\n"
                          << "default_border none\n"
                          << "seat * fallback yes\n"
                          << "xwayland disable\n";
    // Sway may run as another user than the test, so the file must be readable by all, whatever
    // the umask.
    chmod(config.c_str(), 0644);
    if (!sway_.spawn({find_program("sway"), "-c", config},
                     {"PATH=/usr/bin:/bin", "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                      "WLR_LIBINPUT_NO_DEVICES=1"}))
      return "sway could not be started";
    // Up when it answers on its IPC socket with its output.
    const bool up = wait_until(
        [&] {
          // Declared inside the lambda so that each poll searches only its own reply.
          std::string outputs;
          return !sway_.socket("sway-ipc.").empty() && !sway_.socket("wayland-").empty() &&
                 swaymsg("-t get_outputs", &outputs) && outputs.find("HEADLESS-1") != std::string::npos;
        },
        20);
    if (!up) return "headless sway did not start: " + sway_.log();
    // A copy in sway's home: the build tree may be closed to its user.
    const std::string keys = sway_.user_home().install(WAYLAND_KEYS, "wayland_keys");
    // Taken only after the wait: WAYLAND_DISPLAY comes from a socket name that is looked up by
    // prefix and is empty until sway has made it.
    std::vector<std::string> env = client_env();
    env.push_back("PATH=/usr/bin:/bin");
    const std::string log = sway_.home() + "/wayland_keys.log";
    if (keys.empty() || !keyboard_.start(sway_.user_home(), {keys}, env, log))
      return "the virtual keyboard did not start: " + log_tail(log);
    return "";
  }
  const char *name() const override { return "sway"; }
  std::vector<std::string> client_env() const override {
    return {"XDG_RUNTIME_DIR=" + sway_.runtime(), "WAYLAND_DISPLAY=" + sway_.socket("wayland-")};
  }
  uid_t client_uid() const override { return sway_.uid(); }
  gid_t client_gid() const override { return sway_.gid(); }

  bool key(int evdev_code, bool down) override {
    return keyboard_.command((down ? "down " : "up ") + std::to_string(evdev_code));
  }
  Image picture() override {
    const std::string file = sway_.home() + "/grim.png";
    if (!run_command(sway_.as_client(client_env()) + "grim '" + file + "' 2>&1")) return Image{};
    Image img = png_image(file);
    // The name is the same for every picture, so the file goes once it is decoded.
    unlink(file.c_str());
    return img;
  }
  bool set_scale(double scale) override {
    std::ostringstream args;
    // The stream drops trailing zeros: 1.5 gives "output HEADLESS-1 scale 1.5".
    args << "output HEADLESS-1 scale " << scale;
    return swaymsg(args.str());
  }
  // The single quotes carry the criteria through the shell as one argument: for the title Game,
  // swaymsg gets [title="Game"] kill.
  bool close_window(const std::string &title) override { return swaymsg("'[title=\"" + title + "\"] kill'"); }
  void end(int signal) override {
    keyboard_.stop();
    sway_.end(signal);
  }

 private:
  bool swaymsg(const std::string &args, std::string *out = nullptr) const {
    // The socket is named with -s because client_env() sets no SWAYSOCK.
    return run_command(sway_.as_client(client_env()) + "swaymsg -s '" + sway_.runtime() + "/" +
                           sway_.socket("sway-ipc.") + "' " + args + " 2>&1",
                       out);
  }

  Compositor sway_;
  // Declared after sway_, so it is destroyed before it.
  LineClient keyboard_;
};

}  // namespace

std::unique_ptr<WaylandSession> make_sway() { return std::make_unique<Sway>(); }

}  // namespace e2e
