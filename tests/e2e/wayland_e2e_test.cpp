// The same game binary natively on Wayland: Debian's GLFW built for Wayland
// (unpacked into the build tree) on headless compositors at scale 1 and 2,
// each driven through its WaylandSession (keys, pictures, scale, close).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "case_names.h"
#include "harness.h"
#include "image_files.h"
#include "needs.h"
#include "scene.h"
#include "wayland_compositor.h"
#include "wayland_session.h"

using namespace e2e;

namespace {

// Evdev key codes, as a physical keyboard sends them.
constexpr int kEvLeft = 105, kEvRight = 106, kEvF12 = 88, kEvLeftControl = 29;

struct Row {
  const char *name;
  std::unique_ptr<WaylandSession> (*make)();
  double scale;
  int width, height;  // the output in device pixels
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

std::vector<double> trace_xs(const std::string &out) {
  std::vector<double> xs;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty() && l[0] == '[') xs.push_back(std::strtod(l.c_str() + 1, nullptr));
  return xs;
}

// A picture in device pixels as the screen of the logical size sees it:
// one sample from the middle of each logical pixel.
Image logical(const Image &img, double scale) {
  const int s = static_cast<int>(std::lround(scale));
  Image out;
  out.width = img.width / s;
  out.height = img.height / s;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.pixels.push_back(img.at(x * s + s / 2, y * s + s / 2));
  return out;
}

// How many pixels are none of the scene's colours: blending or filtering.
long foreign_pixels(const Image &img) {
  long n = 0;
  for (const Rgb &p : img.pixels) n += p != kRaywhite && p != kRed && p != kGreen;
  return n;
}

// The compositor's session and the game on it, the game drawing.
class OnWayland : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (std::string(WAYLAND_GLFW_DIR).empty())
      E2E_MISSING("the Wayland GLFW (libglfw3-wayland) was not unpacked: run tools/install-deps, then cmake");
    const Row &row = GetParam();
    session = row.make();
    const std::string why = session->start(row.width, row.height, row.scale);
    if (!why.empty()) E2E_MISSING(std::string(session->name()) + ": " + why);

    RunOptions o;
    o.with_display = false;
    o.env = session->client_env();
    o.env.push_back(std::string("LD_LIBRARY_PATH=") + WAYLAND_GLFW_DIR);
    o.env.push_back(std::string("LD_PRELOAD=") + FRAME_MARKS);
    run = std::make_unique<GameRun>(nullptr, o);
    ASSERT_TRUE(wait_until([&] { return swaps() >= 10 || !run->running(); }, 20));
    ASSERT_TRUE(run->running()) << run->stdout_text() << run->stderr_text();
  }
  void TearDown() override {
    if (HasFailure() && run != nullptr) std::fputs(run->stdout_text().c_str(), stdout);
  }

  int swaps() const { return count_lines(run->stdout_text(), "@swap"); }
  int logical_width() const { return static_cast<int>(std::lround(GetParam().width / GetParam().scale)); }
  int logical_height() const { return static_cast<int>(std::lround(GetParam().height / GetParam().scale)); }
  std::string display_name() const {
    for (const std::string &e : session->client_env())
      if (e.rfind("WAYLAND_DISPLAY=", 0) == 0) return e.substr(16);
    return "";
  }
  bool said(const std::string &text, int count = 1) { return wait_for_output(*run, text, count, 10); }

  void tap(int code) {
    EXPECT_TRUE(session->key(code, true));
    sleep_for(0.15);
    EXPECT_TRUE(session->key(code, false));
  }
  // Holds a key for about `hold` seconds; returns how long it was held.
  double hold(int code, double hold) {
    const auto t0 = Clock::now();
    EXPECT_TRUE(session->key(code, true));
    sleep_for(hold);
    EXPECT_TRUE(session->key(code, false));
    return seconds(t0, Clock::now());
  }
  void control_f12() {
    EXPECT_TRUE(session->key(kEvLeftControl, true));
    tap(kEvF12);
    EXPECT_TRUE(session->key(kEvLeftControl, false));
  }
  // The file a recording that has started goes to.
  std::string recording_started() {
    const std::string start = "INFO: SYSTEM: Start animated GIF recording: ";
    if (!said(start)) return "";
    const std::string out = run->stdout_text();
    const std::size_t at = out.find(start) + start.size();
    return run->working_dir() + "/" + out.substr(at, out.find('\n', at) - at);
  }
  // The game's own screenshot number `n`, after pressing F12.
  Image f12(int n) {
    tap(kEvF12);
    char name[32];
    std::snprintf(name, sizeof name, "/screenshot%03d.png", n);
    const std::string file = run->working_dir() + name;
    EXPECT_TRUE(said("Screenshot taken successfully", n + 1)) << "no screenshot";
    return png_image(file);
  }
  // The compositor's picture of the whole output, or the game's own.
  Image picture() {
    const Image img = session->picture();
    return img.width > 0 ? img : f12(0);
  }
  // The picture shows the scene as a screen of `scale`'s logical size would,
  // drawn at the output's own pixels.
  void expect_scene(const Image &img, double scale) {
    ASSERT_EQ(img.width, GetParam().width);
    ASSERT_EQ(img.height, GetParam().height);
    const Fit fit = fit_scene(logical(img, scale));
    EXPECT_LT(fit.mismatch, 0.001) << "rotation " << fit.rotation;
    EXPECT_GE(fit.rotation, 0.5);
    EXPECT_LE(fit.rotation, seconds(run->started(), Clock::now()) + 0.02);
    EXPECT_EQ(foreign_pixels(img), 0) << "not sharp: the compositor scaled the picture";
    EXPECT_EQ(img.at(0, 0), kRaywhite);
    EXPECT_EQ(img.at(img.width - 1, img.height - 1), kRaywhite);
    if (HasFailure()) img.save_ppm(::testing::TempDir() + "/tiltbat-wayland-" + GetParam().name + ".ppm");
  }
  // The compositor goes away by `signal` while a recording runs: the
  // recording is saved, one line names the display, the status is 1.
  void compositor_gone_during_recording(int signal) {
    control_f12();
    ASSERT_TRUE(said("INFO: SYSTEM: Start animated GIF recording: screenrec001.gif\n"));
    sleep_for(0.5);
    const std::string display = display_name();
    session->end(signal);
    EXPECT_EQ(run->wait_exit(20), 1) << run->stderr_text();
    EXPECT_EQ(run->stderr_text(),
              "Tiltbat: the connection to the Wayland display " + display + " was lost\n");
    const std::string file = run->working_dir() + "/screenrec001.gif";
    const std::string out = run->stdout_text();
    EXPECT_NE(out.find("INFO: FILEIO: [" + file + "] File saved successfully\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Window closed successfully"), std::string::npos) << "taken for a close";
    const images::Gif gif = images::read_gif(file);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.width, GetParam().width);
    EXPECT_GE(gif.frames.size(), 2u);
  }

  std::unique_ptr<WaylandSession> session;
  std::unique_ptr<GameRun> run;
};

TEST_P(OnWayland, FullScreenPictureFillsTheOutputSharply) {
  std::ostringstream size;
  size << "INFO:     > Screen size:  " << logical_width() << " x " << logical_height() << "\n";
  EXPECT_NE(run->stdout_text().find(size.str()), std::string::npos);
  // GLFW has nothing to complain of: the layer asks Wayland nothing it lacks.
  EXPECT_EQ(run->stdout_text().find("GLFW: Error"), std::string::npos);
  sleep_for(1.0);
  expect_scene(picture(), GetParam().scale);
  EXPECT_EQ(run->stderr_text(), "");
}

TEST_P(OnWayland, CapturesHaveTheFramebuffersSize) {
  sleep_for(0.5);
  expect_scene(f12(0), GetParam().scale);
  control_f12();
  const std::string file = recording_started();
  ASSERT_NE(file, "");
  sleep_for(1.0);
  control_f12();
  ASSERT_TRUE(said("INFO: FILEIO: [" + file + "] File saved successfully\n"));
  const images::Gif gif = images::read_gif(file);
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.width, GetParam().width);
  EXPECT_EQ(gif.height, GetParam().height);
  EXPECT_GE(gif.frames.size(), 5u);
}

TEST_P(OnWayland, ArrowKeysMoveThePaddle) {
  const double right = hold(kEvRight, 1.0);
  sleep_for(0.1);
  EXPECT_TRUE(trace_xs(run->stdout_text()).empty()) << "a trace line without Left";
  const double left = hold(kEvLeft, 1.0);
  sleep_for(0.1);

  const std::string out = run->stdout_text();
  // GLFW heard Left and Right as those keys (codes 263 and 262).
  EXPECT_EQ(count_lines(out, "@key 262 down"), 1);
  EXPECT_EQ(count_lines(out, "@key 263 down"), 1);
  EXPECT_EQ(count_lines(out, "@key 256 down"), 0) << "a key arrived as Escape";
  const std::vector<double> xs = trace_xs(out);
  ASSERT_GE(xs.size(), 5u) << "too few frames while Left was held to judge the motion";
  // The frames in which a key went down and up count in part, and a loaded
  // machine lags: allow a few frames' worth either way, of the frames seen.
  const double slack = 100.0 * std::max(0.15, 3.0 * left / static_cast<double>(xs.size()));
  EXPECT_NEAR(xs.front(), 400.0 + 100.0 * right, slack);
  EXPECT_NEAR(xs.front() - xs.back(), 100.0 * left, slack);
  EXPECT_TRUE(run->running());
}

TEST_P(OnWayland, CompositorCloseEndsWithStatusZero) {
  ASSERT_TRUE(session->close_window("Tiltbat"));
  EXPECT_EQ(run->wait_exit(10), 0);
  EXPECT_NE(run->stdout_text().find("INFO: Window closed successfully"), std::string::npos);
  EXPECT_EQ(run->stderr_text(), "");
}

// As at a logout.
TEST_P(OnWayland, CompositorEndedDuringARecording) { compositor_gone_during_recording(SIGTERM); }

// As a crash: GLFW 3.3 takes the broken connection for a close request.
TEST_P(OnWayland, CompositorKilledDuringARecording) { compositor_gone_during_recording(SIGKILL); }

const Row kRows[] = {
    {"Sway1", make_sway, 1.0, 1280, 1024},
    // 960 x 720 logical: the field fits, so its edges show the rotation.
    {"Sway2", make_sway, 2.0, 1920, 1440},
    {"Weston1", make_weston, 1.0, 1280, 1024},
    {"Weston2", make_weston, 2.0, 1920, 1440},
    {"Mutter1", make_mutter, 1.0, 1280, 1024},
    {"Mutter2", make_mutter, 2.0, 1920, 1440},
    {"KWin1", make_kwin, 1.0, 1280, 1024},
    {"KWin2", make_kwin, 2.0, 1920, 1440},
};

INSTANTIATE_TEST_SUITE_P(Compositors, OnWayland, ::testing::ValuesIn(kRows), ByName());

// Compositors that change an output's scale while clients run.
class OnWaylandScaleChange : public OnWayland {};

// The output's scale changes under the running game: the picture follows,
// as a resize is followed.
TEST_P(OnWaylandScaleChange, IsFollowedAtTheNewScale) {
  const double to = GetParam().scale == 1.0 ? 2.0 : 1.0;
  ASSERT_TRUE(session->set_scale(to));
  sleep_for(1.0);
  expect_scene(picture(), to);
  EXPECT_TRUE(run->running());
}

const Row kScaleChangeRows[] = {
    {"Sway2To1", make_sway, 2.0, 1920, 1440},
    {"Sway1To2", make_sway, 1.0, 1920, 1440},
    {"Mutter2To1", make_mutter, 2.0, 1920, 1440},
    {"Mutter1To2", make_mutter, 1.0, 1920, 1440},
};

INSTANTIATE_TEST_SUITE_P(Compositors, OnWaylandScaleChange, ::testing::ValuesIn(kScaleChangeRows), ByName());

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
