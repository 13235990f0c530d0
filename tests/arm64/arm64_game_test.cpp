// The arm64 package played as on an arm64 machine: unpacked, and its game run
// under qemu-aarch64 with this machine's arm64 libraries (multiarch) on an
// Xvfb of its own. Mesa's software renderer under qemu is slow, so every wait
// is for something the game shows or says, with room to spare.
// GoogleTest comes before Xlib, whose macros (None, Bool) would clash.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "captured_images.h"
#include "harness.h"
#include "image_files.h"
#include "marked_output.h"
#include "needs.h"
#include "scene.h"
#include "trace_judge.h"
#include "trace_text.h"

using namespace e2e;

namespace {

constexpr double kPatience = 300;
constexpr int kLeftLines = 30;
constexpr int kLeft = 263;  // GLFW's key codes, as the frame marks print them
constexpr int kF12 = 301;

std::string find_package() {
  for (const std::string &name : directory_entries(ARM64_PACKAGE_DIR)) {
    const std::string tail = "_arm64.deb";
    if (name.rfind("tiltbat_", 0) == 0 && name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      return std::string(ARM64_PACKAGE_DIR) + "/" + name;
  }
  return "";
}

// The ELF header's machine field, 183 for AArch64; -1 when unreadable.
int elf_machine(const std::string &path) {
  const std::string header = read_file(path).substr(0, 20);
  if (header.size() < 20 || header[0] != 0x7f || header[1] != 'E') return -1;
  return static_cast<unsigned char>(header[18]) | static_cast<unsigned char>(header[19]) << 8;
}

// The preloaded clock's time after n swaps.
double clock_after(int swaps) { return swaps / 60.0; }

// What the output of the game with the marks and the clock preloaded says.
struct Trace {
  std::vector<float> xs;  // every trace line's x, in order
  int f12_frame = -1;     // the frame whose update first saw F12 down
  std::vector<std::string> problems;
};

// Frame n (after n swaps) moves the paddle by the frame time the clock
// gives it, the step from swap n - 1 to swap n (0 in the first frame), as
// the game does on this machine; every frame whose update sees Left down
// prints one line, and that line must be the paddle's new place, bit for
// bit, in the right text.
Trace read_trace(const std::string &out) {
  Trace t;
  int frame = 0, lines_in_frame = 0;
  bool left = false;
  float paddle = 400.0f;
  const auto problem = [&](const std::string &what) {
    if (t.problems.size() < 10) t.problems.push_back("frame " + std::to_string(frame) + ": " + what);
  };
  e2e::MarkReader r;
  r.problem = problem;
  r.swap = [&] {
    if (lines_in_frame != (left ? 1 : 0))
      problem(std::to_string(lines_in_frame) + " lines with Left " + (left ? "down" : "up"));
    ++frame;
    lines_in_frame = 0;
  };
  r.key = [&](int code, bool down) {
    if (code == kLeft) left = down;
    if (code == kF12 && t.f12_frame < 0 && down) t.f12_frame = frame;
  };
  r.trace = [&](const std::string &line, const std::string &text, const std::string &y) {
    ++lines_in_frame;
    if (y != "560") {
      problem("malformed line \"" + line + "\"");
      return;
    }
    const float x = std::strtof(text.c_str(), nullptr);
    const std::string verdict = trace_judge::judge(x, text);
    if (!verdict.empty()) problem(verdict);
    const double dt = frame == 0 ? 0.0 : clock_after(frame) - clock_after(frame - 1);
    paddle = paddle + static_cast<float>(dt) * -100.0f;
    if (x != paddle) problem("\"" + line + "\", where the paddle is at " + trace_text(paddle));
    t.xs.push_back(x);
  };
  e2e::read_marked_output(out, r);
  return t;
}

TEST(Arm64Package, GamePlaysUnderQemu) {
  const std::string qemu = find_program("qemu-aarch64");
  if (qemu.empty()) E2E_MISSING("qemu-aarch64 is not installed (Debian package qemu-user)");
  if (std::string(ARM64_PRELOADS).empty())
    E2E_MISSING("aarch64-linux-gnu-gcc is not installed (g++-aarch64-linux-gnu)");
  const std::string deb = find_package();
  if (deb.empty())
    E2E_MISSING("no arm64 package in " ARM64_PACKAGE_DIR " (arm64_package_cross_builds_clean makes it)");

  const support::TempDir root("e2e", 0755);
  ASSERT_EQ(std::system(("dpkg -x '" + deb + "' '" + root.path() + "'").c_str()), 0);
  const std::string game = root.path() + "/usr/games/tiltbat";
  ASSERT_EQ(elf_machine(game), 183) << game << " is no arm64 program";

  Xvfb x(1024, 768);
  RunOptions o;
  // The preloads go to the emulated game alone, not to qemu.
  o.launcher = {qemu, "-E", std::string("LD_PRELOAD=") + ARM64_PRELOADS};
  o.program = game;
  // Two render threads under emulation are plenty, and leave the other
  // tests their cores.
  o.env = {"LP_NUM_THREADS=2"};
  GameRun run(&x, o);
  ASSERT_TRUE(run.wait_for_first_frame(kPatience)) << run.stdout_text() << run.stderr_text();

  // The field, centred and turned by the camera, the paddle at its start.
  const Image start = x.grab();
  const Fit fit = fit_scene(start);
  EXPECT_LT(fit.mismatch, 0.001) << "rotation " << fit.rotation;
  EXPECT_GE(fit.rotation, -0.05);
  const SceneModel model{x.width(), x.height(), fit.rotation};
  const Point centre = model.to_screen(Point{400, 300});
  const Point paddle = model.to_screen(Point{440, 565});
  EXPECT_EQ(start.at(static_cast<int>(centre.x), static_cast<int>(centre.y)), kRed);
  EXPECT_EQ(start.at(static_cast<int>(paddle.x), static_cast<int>(paddle.y)), kGreen);
  EXPECT_EQ(start.at(2, 2), kRaywhite);
  EXPECT_EQ(start.at(x.width() - 3, x.height() - 3), kRaywhite);
  if (HasFailure()) start.save_ppm(::testing::TempDir() + "/tiltbat-arm64-start.ppm");

  // Left held for some frames, then F12: the server delivers the release
  // before the press, so the screenshot's frame and every later one have
  // Left up, and the picture shows the paddle at the last traced place.
  x.key_down(XK_Left);
  const bool traced = wait_for_output(run, ", 560]", kLeftLines, kPatience);
  x.key_up(XK_Left);
  ASSERT_TRUE(traced) << run.stdout_text() << run.stderr_text();
  x.tap(XK_F12);
  ASSERT_TRUE(wait_for_output(run, "Screenshot taken successfully", 1, kPatience)) << run.stdout_text();

  const Trace trace = read_trace(run.stdout_text());
  EXPECT_TRUE(trace.problems.empty()) << ::testing::PrintToString(trace.problems);
  const std::vector<float> &xs = trace.xs;
  ASSERT_GE(xs.size(), static_cast<std::size_t>(kLeftLines));
  ASSERT_GE(trace.f12_frame, 0) << "no F12 mark";

  const std::string shot_path = run.working_dir() + "/screenshot000.png";
  const images::Png png = images::read_png(shot_path);
  ASSERT_TRUE(png.ok) << shot_path;
  const Image shot = to_image(png.picture);
  EXPECT_EQ(shot.width, x.width());
  EXPECT_EQ(shot.height, x.height());
  const Fit shot_fit = fit_scene(shot, xs.back());
  EXPECT_LT(shot_fit.mismatch, 0.001) << "rotation " << shot_fit.rotation;
  // The camera has turned one degree per second of the clock's time.
  EXPECT_NEAR(shot_fit.rotation, clock_after(trace.f12_frame), 0.05);
  EXPECT_NEAR(paddle_left(shot, shot_fit.rotation), xs.back(), 0.5);
  // Kept beside the test, for a person to look at.
  std::filesystem::copy_file(shot_path, ARM64_SCREENSHOT, std::filesystem::copy_options::overwrite_existing);

  x.tap(XK_Escape);
  EXPECT_EQ(run.wait_exit(kPatience), 0);
  EXPECT_NE(run.stdout_text().find("INFO: Window closed successfully"), std::string::npos);
  EXPECT_EQ(run.stderr_text(), "");
}

}  // namespace
