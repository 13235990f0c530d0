// The game natively on the two main desktops' compositors, GNOME's mutter
// and KDE's KWin, headless at scales 1 and 2, on Debian's GLFW for Wayland
// (unpacked into the build tree): the picture, keys, F12, the compositor's
// close and the compositor going away during a recording.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "image_files.h"
#include "needs.h"
#include "scene.h"
#include "wayland_session.h"

using namespace e2e;

namespace {

// The logical screen at every scale.
constexpr int kWidth = 1280, kHeight = 720;

// Evdev key codes, as a physical keyboard sends them.
constexpr int kEvLeft = 105, kEvF12 = 88, kEvLeftControl = 29;

struct Case {
  const char *compositor;
  int scale;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.compositor << " at scale " << c.scale; }

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  return std::string(info.param.compositor) + "_scale" + std::to_string(info.param.scale);
}

Image from_png(const images::Png &png) {
  Image img;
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

// The picture an unscaled screen of the logical size would show: one device
// pixel from within each block of scale x scale.
Image logical(const Image &device, int scale) {
  Image img;
  img.width = device.width / scale;
  img.height = device.height / scale;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.pixels.push_back(device.at(x * scale + scale / 2, y * scale + scale / 2));
  return img;
}

// Pixels that are none of the scene's colours: what a compositor's scaling
// of a smaller picture leaves along the edges.
int off_palette(const Image &img) {
  int n = 0;
  for (const Rgb &p : img.pixels) n += p != kRaywhite && p != kRed && p != kGreen;
  return n;
}

long line_count(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

std::vector<double> trace_xs(const std::string &out) {
  std::vector<double> xs;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty() && l[0] == '[') xs.push_back(std::strtod(l.c_str() + 1, nullptr));
  return xs;
}

// The game on a compositor that the test starts, on a logical screen of
// kWidth x kHeight at the output's scale.
class DesktopGame : public ::testing::Test {
 protected:
  void launch(const char *compositor, int device_width, int device_height, int scale) {
    const bool mutter = std::string(compositor) == "mutter";
    for (const char *tool : {mutter ? "mutter" : "kwin_wayland", "dbus-daemon"})
      if (find_program(tool).empty()) E2E_MISSING(std::string(tool) + " is not installed");
    if (std::string(WAYLAND_GLFW_DIR).empty())
      E2E_MISSING("the Wayland GLFW (libglfw3-wayland) was not unpacked: run tools/install-deps, then cmake");
    session = mutter ? make_mutter() : make_kwin();
    const std::string why = session->start(device_width, device_height, scale);
    if (why.find("not built") != std::string::npos) E2E_MISSING(why);
    ASSERT_EQ(why, "");
    scale_ = scale;

    RunOptions o;
    o.with_display = false;
    o.env = session->client_env();
    o.env.push_back(std::string("LD_LIBRARY_PATH=") + WAYLAND_GLFW_DIR);
    o.env.push_back(std::string("LD_PRELOAD=") + FRAME_MARKS);
    run = std::make_unique<GameRun>(nullptr, o);
    ASSERT_TRUE(wait_until([&] { return swaps() >= 10 || !run->running(); }, 30));
    ASSERT_TRUE(run->running()) << run->stdout_text() << run->stderr_text();
  }
  int swaps() const { return count_lines(run->stdout_text(), "@swap"); }
  int scale() const { return scale_; }
  bool said(const std::string &text, double timeout = 10) const {
    return wait_until([&] { return run->stdout_text().find(text) != std::string::npos; }, timeout);
  }
  bool tap(int code, double hold = 0.15) {
    const bool down = session->key(code, true);
    sleep_for(hold);
    return session->key(code, false) && down;
  }
  // F12's screenshot, after the frame that took it.
  Image screenshot(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "/screenshot%03d.png", number);
    const std::string file = run->working_dir() + name;
    if (!tap(kEvF12)) return Image{};
    if (!said("[" + file + "] Screenshot taken successfully")) return Image{};
    return from_png(images::read_png(file));
  }
  void expect_scene(const Image &img, const std::string &what) {
    ASSERT_EQ(img.width, kWidth * scale()) << what;
    ASSERT_EQ(img.height, kHeight * scale()) << what;
    const Fit fit = fit_scene(logical(img, scale()));
    EXPECT_LT(fit.mismatch, 0.001) << what << ": rotation " << fit.rotation;
    EXPECT_GE(fit.rotation, 0.5) << what;
    EXPECT_LE(fit.rotation, seconds(run->started(), Clock::now()) + 0.02) << what;
    EXPECT_EQ(img.at(0, 0), kRaywhite) << what;
    EXPECT_EQ(img.at(img.width - 1, img.height - 1), kRaywhite) << what;
    EXPECT_EQ(off_palette(img), 0) << what << ": not drawn at the device's pixels";
    if (HasFailure())
      img.save_ppm(::testing::TempDir() + "/tiltbat-" + session->name() + "-" + std::to_string(scale()) +
                   ".ppm");
  }

  std::unique_ptr<WaylandSession> session;
  std::unique_ptr<GameRun> run;
  int scale_ = 1;
};

class OnDesktop : public DesktopGame, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    const Case c = GetParam();
    launch(c.compositor, kWidth * c.scale, kHeight * c.scale, c.scale);
  }
};

TEST_P(OnDesktop, FullScreenPictureFieldCentredAtTheDevicePixels) {
  // The screen is the logical size, whatever the scale.
  EXPECT_NE(run->stdout_text().find("INFO:     > Screen size:  1280 x 720\n"), std::string::npos)
      << run->stdout_text();
  EXPECT_EQ(run->stdout_text().find("GLFW: Error"), std::string::npos) << run->stdout_text();
  sleep_for(1.0);
  Image img = session->picture();
  // Where the compositor cannot be asked for a picture, the game's own.
  const std::string source = img.width > 0 ? std::string(session->name()) + "'s picture" : "F12's picture";
  if (img.width == 0) img = screenshot(0);
  expect_scene(img, source);
  EXPECT_EQ(run->stderr_text(), "");
}

TEST_P(OnDesktop, LeftFromTheCompositorsKeysMovesThePaddle) {
  const auto t0 = Clock::now();
  ASSERT_TRUE(session->key(kEvLeft, true));
  sleep_for(1.0);
  ASSERT_TRUE(session->key(kEvLeft, false));
  const double held = seconds(t0, Clock::now());
  sleep_for(0.2);
  const std::string out = run->stdout_text();
  EXPECT_EQ(count_lines(out, "@key 263 down"), 1) << out;
  EXPECT_EQ(count_lines(out, "@key 263 up"), 1);
  const std::vector<double> xs = trace_xs(out);
  ASSERT_GE(xs.size(), 20u);
  // Frames on which the key went down and up count in part; a loaded
  // machine lags.
  EXPECT_NEAR(xs.front(), 400.0, 100.0 * 0.15);
  EXPECT_NEAR(xs.front() - xs.back(), 100.0 * held, 100.0 * 0.25);
}

TEST_P(OnDesktop, F12SavesTheFrameAtTheDevicePixels) {
  sleep_for(0.5);
  expect_scene(screenshot(0), "F12's picture");
}

TEST_P(OnDesktop, CompositorCloseEndsWithStatusZero) {
  ASSERT_TRUE(session->close_window("Tiltbat"));
  EXPECT_EQ(run->wait_exit(10), 0) << run->stdout_text();
  EXPECT_NE(run->stdout_text().find("INFO: Window closed successfully"), std::string::npos);
  EXPECT_EQ(run->stderr_text(), "");
}

// The compositor ended as at a logout while a recording runs.
TEST_P(OnDesktop, CompositorEndedDuringARecordingSavesItAndExitsOne) {
  ASSERT_TRUE(session->key(kEvLeftControl, true));
  ASSERT_TRUE(tap(kEvF12));
  ASSERT_TRUE(session->key(kEvLeftControl, false));
  ASSERT_TRUE(said("INFO: SYSTEM: Start animated GIF recording: screenrec001.gif\n")) << run->stdout_text();
  sleep_for(0.5);
  session->end(SIGTERM);
  EXPECT_EQ(run->wait_exit(10), 1) << run->stdout_text() << run->stderr_text();
  const std::string file = run->working_dir() + "/screenrec001.gif";
  EXPECT_NE(run->stdout_text().find("INFO: FILEIO: [" + file + "] File saved successfully\n"),
            std::string::npos)
      << run->stdout_text();
  const images::Gif gif = images::read_gif(file);
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.width, kWidth * scale());
  EXPECT_EQ(gif.height, kHeight * scale());
  EXPECT_GE(gif.frames.size(), 1u);
  // One line, that names the display that was lost.
  EXPECT_EQ(line_count(run->stderr_text()), 1) << run->stderr_text();
  EXPECT_EQ(lines_with(run->stderr_text(), "wayland-tiltbat").size(), 1u) << run->stderr_text();
  EXPECT_EQ(run->stdout_text().find("INFO: Window closed successfully"), std::string::npos);
}

// A crash of the compositor is a failure, not a close.
TEST_P(OnDesktop, CompositorKilledExitsOneNotZero) {
  session->end(SIGKILL);
  EXPECT_EQ(run->wait_exit(10), 1) << run->stdout_text() << run->stderr_text();
  EXPECT_EQ(line_count(run->stderr_text()), 1) << run->stderr_text();
  EXPECT_EQ(lines_with(run->stderr_text(), "wayland-tiltbat").size(), 1u) << run->stderr_text();
  EXPECT_EQ(run->stdout_text().find("INFO: Window closed successfully"), std::string::npos);
}

// Mutter changes a monitor's scale while clients run, as GNOME's settings
// do: the game follows, its screen taking the new logical size.
class MutterRescaled : public DesktopGame {};

TEST_F(MutterRescaled, AScaleChangeWhileRunningIsFollowed) {
  launch("mutter", kWidth * 2, kHeight * 2, 1);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_NE(run->stdout_text().find("INFO:     > Screen size:  2560 x 1440\n"), std::string::npos)
      << run->stdout_text();
  ASSERT_TRUE(session->set_scale(2));
  scale_ = 2;
  sleep_for(1.0);
  expect_scene(session->picture(), "mutter's picture");
  expect_scene(screenshot(0), "F12's picture");
  EXPECT_EQ(run->stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(WaylandDesktops, OnDesktop,
                         ::testing::Values(Case{"mutter", 1}, Case{"mutter", 2}, Case{"kwin", 1},
                                           Case{"kwin", 2}),
                         case_name);

}  // namespace
