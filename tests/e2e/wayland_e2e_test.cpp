// The same game binary natively on Wayland: Debian's GLFW built for Wayland
// (unpacked into the build tree) on a headless sway, with keys from a
// virtual keyboard of the test's own and pictures from grim.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "image_files.h"
#include "needs.h"
#include "scene.h"

using namespace e2e;

namespace {

constexpr int kWidth = 1280, kHeight = 1024;

// Evdev key codes, as a physical keyboard sends them.
constexpr int kEvLeft = 105, kEvRight = 106, kEvF12 = 88, kEvLeftControl = 29;

// A command's standard output, and whether it exited 0.
bool run_command(const std::string &command, std::string *out = nullptr) {
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  if (out != nullptr) *out = text;
  return pclose(p) == 0;
}

// Headless sway with one 1280 x 1024 output, stopped on destruction. sway
// refuses to run as root, so a root test runs it as nobody, in a runtime
// directory of its own.
class Sway {
 public:
  Sway() : home_(make_temp_dir()), runtime_(home_ + "/run") {
    mkdir(runtime_.c_str(), 0700);
    std::ofstream(home_ + "/config") << "output HEADLESS-1 resolution " << kWidth << "x" << kHeight << "\n"
                                     << "default_border none\n"
                                     << "seat * fallback yes\n"
                                     << "xwayland disable\n";
    chmod((home_ + "/config").c_str(), 0644);
    const bool root = geteuid() == 0;
    if (root && chown(runtime_.c_str(), 65534, 65534) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
      const std::string config = home_ + "/config";
      const std::string env_home = "HOME=" + home_, env_runtime = "XDG_RUNTIME_DIR=" + runtime_;
      const char *env[] = {"PATH=/usr/bin:/bin",
                           env_home.c_str(),
                           env_runtime.c_str(),
                           "WLR_BACKENDS=headless",
                           "WLR_RENDERER=pixman",
                           "WLR_LIBINPUT_NO_DEVICES=1",
                           nullptr};
      execle("/usr/bin/sway", "sway", "-c", config.c_str(), static_cast<char *>(nullptr), env);
      _exit(127);
    }
    // Ready when it answers on its IPC socket with its output.
    ready_ = wait_until(
        [&] {
          find_sockets();
          std::string outputs;
          return !ipc_.empty() && !display_.empty() && swaymsg("-t get_outputs", &outputs) &&
                 outputs.find("HEADLESS-1") != std::string::npos;
        },
        20);
  }
  ~Sway() {
    stop_process(pid_);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  Sway(const Sway &) = delete;
  Sway &operator=(const Sway &) = delete;

  bool ready() const { return ready_; }
  // What a client needs to reach it.
  std::vector<std::string> client_env() const {
    return {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=" + display_};
  }
  bool swaymsg(const std::string &args, std::string *out = nullptr) const {
    return run_command("swaymsg -s '" + ipc_ + "' " + args + " 2>&1", out);
  }
  // The whole output, through grim; empty on failure.
  Image screenshot() const {
    const std::string file = home_ + "/grim.png";
    Image img;
    if (!run_command(env_prefix() + "grim '" + file + "' 2>&1")) return img;
    const images::Png png = images::read_png(file);
    if (!png.ok) return img;
    img.width = png.picture.width;
    img.height = png.picture.height;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const std::uint8_t *p = png.picture.at(x, y);
        img.pixels.push_back(Rgb{p[0], p[1], p[2]});
      }
    return img;
  }
  std::string env_prefix() const {
    std::string s;
    for (const auto &e : client_env()) s += e + " ";
    return "env " + s;
  }

 private:
  void find_sockets() {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(runtime_, ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_socket(ec)) continue;
      if (name.rfind("sway-ipc.", 0) == 0) ipc_ = entry.path().string();
      if (name.rfind("wayland-", 0) == 0) display_ = name;
    }
  }

  std::string home_, runtime_, ipc_, display_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The test's virtual keyboard on the compositor, driven through a pipe.
class Keyboard {
 public:
  explicit Keyboard(const Sway &sway) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      for (const auto &e : sway.client_env()) putenv(strdup(e.c_str()));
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

  // Sends one key event; true once the compositor has it.
  bool send(const char *action, int code) {
    if (to_ == nullptr || from_ == nullptr) return false;
    std::fprintf(to_, "%s %d\n", action, code);
    std::fflush(to_);
    char reply[8] = {};
    return std::fgets(reply, sizeof reply, from_) != nullptr && std::string(reply) == "ok\n";
  }
  bool down(int code) { return send("down", code); }
  bool up(int code) { return send("up", code); }
  // Holds a key for about `hold` seconds; returns how long it was held.
  double hold(int code, double hold) {
    const auto t0 = Clock::now();
    EXPECT_TRUE(down(code));
    sleep_for(hold);
    EXPECT_TRUE(up(code));
    return seconds(t0, Clock::now());
  }

 private:
  pid_t pid_ = -1;
  FILE *to_ = nullptr;
  FILE *from_ = nullptr;
};

std::vector<double> trace_xs(const std::string &out) {
  std::vector<double> xs;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty() && l[0] == '[') xs.push_back(std::strtod(l.c_str() + 1, nullptr));
  return xs;
}

// The value of `key` in the JSON object of sway's tree that holds the
// window named `name` (a leaf's keys come after its name).
std::string tree_value(const std::string &tree, const std::string &name, const std::string &key) {
  const std::size_t at = tree.find("\"name\": \"" + name + "\"");
  if (at == std::string::npos) return "";
  const std::size_t next_name = tree.find("\"name\":", at + 1);
  const std::size_t k = tree.find("\"" + key + "\": ", at);
  if (k == std::string::npos || k > next_name) return "";
  const std::size_t start = k + key.size() + 4;
  return tree.substr(start, tree.find_first_of(",\n}", start) - start);
}

class OnSway : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *tool : {"sway", "swaymsg", "grim"})
      if (find_program(tool).empty()) E2E_MISSING(std::string(tool) + " is not installed");
    if (std::string(WAYLAND_KEYS).empty())
      E2E_MISSING(
          "the virtual keyboard was not built (needs libwayland-dev, libxkbcommon-dev, wayland-scanner)");
    if (std::string(WAYLAND_GLFW_DIR).empty())
      E2E_MISSING("the Wayland GLFW (libglfw3-wayland) was not unpacked: run tools/install-deps, then cmake");
    sway = std::make_unique<Sway>();
    ASSERT_TRUE(sway->ready()) << "headless sway did not start";
    keyboard = std::make_unique<Keyboard>(*sway);

    RunOptions o;
    o.with_display = false;
    o.env = sway->client_env();
    o.env.push_back(std::string("LD_LIBRARY_PATH=") + WAYLAND_GLFW_DIR);
    o.env.push_back(std::string("LD_PRELOAD=") + FRAME_MARKS);
    run = std::make_unique<GameRun>(nullptr, o);
    ASSERT_TRUE(wait_until([&] { return swaps() >= 10 || !run->running(); }, 20));
    ASSERT_TRUE(run->running()) << run->stdout_text() << run->stderr_text();
  }
  int swaps() const { return count_lines(run->stdout_text(), "@swap"); }

  std::unique_ptr<Sway> sway;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<GameRun> run;
};

TEST_F(OnSway, FullScreenPictureOnTheWaylandGlfw) {
  std::string tree;
  ASSERT_TRUE(sway->swaymsg("-t get_tree", &tree)) << tree;
  EXPECT_EQ(tree_value(tree, "Tiltbat", "shell"), "\"xdg_shell\"");
  EXPECT_EQ(tree_value(tree, "Tiltbat", "fullscreen_mode"), "1");
  EXPECT_NE(run->stdout_text().find("INFO:     > Screen size:  1280 x 1024\n"), std::string::npos);
  // GLFW has nothing to complain of: the layer asks Wayland nothing it lacks.
  EXPECT_EQ(run->stdout_text().find("GLFW: Error"), std::string::npos) << run->stdout_text();

  sleep_for(1.0);
  const Image img = sway->screenshot();
  ASSERT_EQ(img.width, kWidth);
  ASSERT_EQ(img.height, kHeight);
  const Fit fit = fit_scene(img);
  EXPECT_LT(fit.mismatch, 0.001) << "rotation " << fit.rotation;
  EXPECT_GE(fit.rotation, 1.0 - 0.3);
  EXPECT_LE(fit.rotation, seconds(run->started(), Clock::now()) + 0.02);
  EXPECT_EQ(img.at(0, 0), kRaywhite);
  EXPECT_EQ(img.at(kWidth - 1, kHeight - 1), kRaywhite);
  if (HasFailure()) img.save_ppm(::testing::TempDir() + "/tiltbat-wayland.ppm");
  EXPECT_EQ(run->stderr_text(), "");
}

TEST_F(OnSway, ArrowKeysFromARealKeyboardMoveThePaddle) {
  const double right = keyboard->hold(kEvRight, 1.0);
  sleep_for(0.1);
  EXPECT_TRUE(trace_xs(run->stdout_text()).empty()) << "a trace line without Left";
  const double left = keyboard->hold(kEvLeft, 1.0);
  sleep_for(0.1);

  const std::string out = run->stdout_text();
  // GLFW heard Left and Right as those keys (codes 263 and 262).
  EXPECT_EQ(count_lines(out, "@key 262 down"), 1);
  EXPECT_EQ(count_lines(out, "@key 263 down"), 1);
  EXPECT_EQ(count_lines(out, "@key 256 down"), 0) << "a key arrived as Escape";
  const std::vector<double> xs = trace_xs(out);
  ASSERT_GE(xs.size(), 20u);
  // The frames in which a key went down and up count in part, and a loaded
  // machine lags: allow a few slow frames' worth either way.
  const double slack = 100.0 * 0.15;
  EXPECT_NEAR(xs.front(), 400.0 + 100.0 * right, slack);
  EXPECT_NEAR(xs.front() - xs.back(), 100.0 * left, slack);
  EXPECT_TRUE(run->running());
}

TEST_F(OnSway, F12SavesAScreenshotOfTheFrame) {
  keyboard->hold(kEvF12, 0.15);
  const std::string file = run->working_dir() + "/screenshot000.png";
  ASSERT_TRUE(wait_until(
      [&] { return run->stdout_text().find("Screenshot taken successfully") != std::string::npos; }, 10))
      << run->stdout_text();
  const images::Png png = images::read_png(file);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.picture.width, kWidth);
  ASSERT_EQ(png.picture.height, kHeight);
  Image img;
  img.width = kWidth;
  img.height = kHeight;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t *p = png.picture.at(x, y);
      img.pixels.push_back(Rgb{p[0], p[1], p[2]});
    }
  const Fit fit = fit_scene(img);
  EXPECT_LT(fit.mismatch, 0.001) << "rotation " << fit.rotation;
}

TEST_F(OnSway, LeftControlF12RecordsAnAnimatedGif) {
  const auto control_f12 = [&] {
    EXPECT_TRUE(keyboard->down(kEvLeftControl));
    keyboard->hold(kEvF12, 0.15);
    EXPECT_TRUE(keyboard->up(kEvLeftControl));
  };
  const auto said = [&](const std::string &line) {
    return wait_until([&] { return run->stdout_text().find(line) != std::string::npos; }, 10);
  };
  control_f12();
  ASSERT_TRUE(said("INFO: SYSTEM: Start animated GIF recording: screenrec001.gif\n")) << run->stdout_text();
  sleep_for(1.0);
  control_f12();
  ASSERT_TRUE(said("INFO: SYSTEM: Finish animated GIF recording\n")) << run->stdout_text();
  const std::string file = run->working_dir() + "/screenrec001.gif";
  ASSERT_TRUE(said("INFO: FILEIO: [" + file + "] File saved successfully\n")) << run->stdout_text();
  const images::Gif gif = images::read_gif(file);
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.width, kWidth);
  EXPECT_EQ(gif.height, kHeight);
  EXPECT_GE(gif.frames.size(), 5u);
}

TEST_F(OnSway, CompositorCloseEndsWithStatusZero) {
  std::string reply;
  ASSERT_TRUE(sway->swaymsg("'[title=\"Tiltbat\"] kill'", &reply)) << reply;
  EXPECT_EQ(run->wait_exit(10), 0) << run->stdout_text();
  EXPECT_NE(run->stdout_text().find("INFO: Window closed successfully"), std::string::npos);
  EXPECT_EQ(run->stderr_text(), "");
}

TEST(NoDisplayAtAll, NeitherXNorWaylandExitsOneWithOneErrorLine) {
  RunOptions o;
  o.with_display = false;
  o.env = {"WAYLAND_DISPLAY=wayland-tiltbat-none", "XDG_RUNTIME_DIR=/nonexistent"};
  if (!std::string(WAYLAND_GLFW_DIR).empty())
    o.env.push_back(std::string("LD_LIBRARY_PATH=") + WAYLAND_GLFW_DIR);
  GameRun run(nullptr, o);
  EXPECT_EQ(run.wait_exit(10), 1);
  EXPECT_EQ(run.stderr_text(),
            "Tiltbat: cannot open a window: no usable display (is DISPLAY set to a running X server, or "
            "WAYLAND_DISPLAY to a running Wayland compositor?)\n");
  EXPECT_NE(run.stdout_text().find("WARNING: GLFW: Failed to initialize GLFW"), std::string::npos);
}

}  // namespace
