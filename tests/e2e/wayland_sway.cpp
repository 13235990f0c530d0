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
#include "wayland_session.h"

namespace e2e {

namespace {

// The virtual keyboard, driven through a pipe.
class Keyboard {
 public:
  explicit Keyboard(const std::vector<std::string> &env) {
    // Close-on-exec: a game started later must not hold the keyboard's input open.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      for (const auto &e : env) putenv(strdup(e.c_str()));
      execl(WAYLAND_KEYS, WAYLAND_KEYS, static_cast<char *>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~Keyboard() {
    if (to_ != nullptr) fclose(to_);
    if (from_ != nullptr) fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  Keyboard(const Keyboard &) = delete;
  Keyboard &operator=(const Keyboard &) = delete;

  bool send(bool down, int code) {
    if (to_ == nullptr || from_ == nullptr) return false;
    std::fprintf(to_, "%s %d\n", down ? "down" : "up", code);
    std::fflush(to_);
    char reply[8] = {};
    return std::fgets(reply, sizeof reply, from_) != nullptr && std::string(reply) == "ok\n";
  }

 private:
  pid_t pid_ = -1;
  FILE *to_ = nullptr;
  FILE *from_ = nullptr;
};

class Sway : public WaylandSession {
 public:
  ~Sway() override {
    // The keyboard first: its compositor ending under it is no test's point.
    keyboard_.reset();
  }

  std::string start(int width, int height, double scale) override {
    for (const char *tool : {"sway", "swaymsg", "grim", "setpriv"})
      if (find_program(tool).empty()) return std::string(tool) + " is not installed";
    if (std::string(WAYLAND_KEYS).empty())
      return "the virtual keyboard was not built (needs libwayland-dev, libxkbcommon-dev, wayland-scanner)";
    const std::string config = sway_.home() + "/config";
    std::ofstream(config) << "output HEADLESS-1 resolution " << width << "x" << height << " scale " << scale
                          << "\n"
                          << "default_border none\n"
                          << "seat * fallback yes\n"
                          << "xwayland disable\n";
    chmod(config.c_str(), 0644);
    if (!sway_.spawn({find_program("sway"), "-c", config},
                     {"PATH=/usr/bin:/bin", "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                      "WLR_LIBINPUT_NO_DEVICES=1"}))
      return "sway could not be started";
    // Up when it answers on its IPC socket with its output.
    const bool up = wait_until(
        [&] {
          std::string outputs;
          return !sway_.socket("sway-ipc.").empty() && !sway_.socket("wayland-").empty() &&
                 swaymsg("-t get_outputs", &outputs) && outputs.find("HEADLESS-1") != std::string::npos;
        },
        20);
    if (!up) return "headless sway did not start: " + sway_.log();
    keyboard_ = std::make_unique<Keyboard>(client_env());
    return "";
  }
  const char *name() const override { return "sway"; }
  std::vector<std::string> client_env() const override {
    return {"XDG_RUNTIME_DIR=" + sway_.runtime(), "WAYLAND_DISPLAY=" + sway_.socket("wayland-")};
  }
  uid_t client_uid() const override { return sway_.uid(); }
  gid_t client_gid() const override { return sway_.gid(); }

  bool key(int evdev_code, bool down) override {
    return keyboard_ != nullptr && keyboard_->send(down, evdev_code);
  }
  Image picture() override {
    const std::string file = sway_.home() + "/grim.png";
    if (!run_command(sway_.as_client(client_env()) + "grim '" + file + "' 2>&1")) return Image{};
    Image img = png_image(file);
    unlink(file.c_str());
    return img;
  }
  bool set_scale(double scale) override {
    std::ostringstream args;
    args << "output HEADLESS-1 scale " << scale;
    return swaymsg(args.str());
  }
  bool close_window(const std::string &title) override { return swaymsg("'[title=\"" + title + "\"] kill'"); }
  void end(int signal) override {
    keyboard_.reset();
    sway_.end(signal);
  }

 private:
  bool swaymsg(const std::string &args, std::string *out = nullptr) const {
    return run_command(sway_.as_client(client_env()) + "swaymsg -s '" + sway_.runtime() + "/" +
                           sway_.socket("sway-ipc.") + "' " + args + " 2>&1",
                       out);
  }

  Compositor sway_;
  std::unique_ptr<Keyboard> keyboard_;
};

}  // namespace

std::unique_ptr<WaylandSession> make_sway() { return std::make_unique<Sway>(); }

}  // namespace e2e
