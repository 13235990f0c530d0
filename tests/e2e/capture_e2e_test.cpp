// The frame capture of the real game on a real X server: F12 screenshots,
// Left Control + F12 recordings, and the files they leave behind.
// GoogleTest comes before Xlib, whose macros (None, Bool) would clash.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "harness.h"
#include "image_files.h"
#include "scene.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Drives the game with synthetic keys and judges it from outside, by its standard output, the
// files in its working directory and grabs of the screen. A test calls start(), sends keys, then
// waits for the log line that reports the result, because the game runs as a process of its own
// and a file read earlier might not be finished. Decoded pictures are fitted to the scene model,
// whose rotation is compared with elapsed seconds, so the fit also tells when a picture was taken.
// Directory listings are compared whole, which catches stray files as well as absent ones.
class Capture : public GameOnServer {};

// The label's place on screen: the dot at (30, H - 20), the text from x 50.
bool label_region_is_background(const Image &img) {
  // On the 720-line screen this scans y 688 to 714 and x 15 to 159, which takes in the dot at (30,
  // 700). One pixel off the background colour is enough to fail.
  for (int y = img.height - 32; y < img.height - 5; ++y) {
    for (int x = 15; x < 160; ++x) {
      if (img.at(x, y) != kRaywhite) return false;
    }
  }
  return true;
}

TEST_F(Capture, F12SavesTheFrameOnScreenAsNumberedPngs) {
  start();
  sleep_for(0.5);
  // The two clock readings enclose the whole key press, so the moment of capture can be bounded
  // without knowing in which frame the game saw the key.
  const auto pressed = Clock::now();
  x.key_down(XK_F12);
  sleep_for(0.1);
  const Image screen = x.grab();
  x.key_up(XK_F12);
  const auto released = Clock::now();
  ASSERT_TRUE(wait_for_output(*run, "Screenshot taken successfully")) << run->stdout_text();

  const std::string file = path("screenshot000.png");
  const std::string out = run->stdout_text();
  EXPECT_NE(out.find("INFO: FILEIO: [" + file + "] File saved successfully\n"), std::string::npos) << out;
  EXPECT_NE(out.find("INFO: FILEIO: [" + file + "] Image exported successfully\n"), std::string::npos);
  EXPECT_NE(out.find("INFO: SYSTEM: [" + file + "] Screenshot taken successfully\n"), std::string::npos);

  const images::Png png = images::read_png(file);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.color_type, 6);  // RGBA
  ASSERT_EQ(png.picture.width, 1280);
  ASSERT_EQ(png.picture.height, 720);
  bool opaque = true;
  // Alpha is the fourth byte of each RGBA pixel, hence the start at 3 and the step of 4.
  for (std::size_t i = 3; i < png.picture.rgba.size(); i += 4) opaque = opaque && png.picture.rgba[i] == 255;
  EXPECT_TRUE(opaque);

  // The picture is the scene at the moment of the key press...
  const Image shot = to_image(png.picture);
  const Fit fit = fit_scene(shot);
  EXPECT_LT(fit.mismatch, 0.001);
  // The first frame was drawn no later than it was seen, and no earlier than the process was
  // started. Measuring from the one gives the least possible rotation, from the other the
  // greatest.
  EXPECT_GE(fit.rotation, seconds(run->first_frame_seen(), pressed) - 0.1);
  EXPECT_LE(fit.rotation, seconds(run->started(), released) + 0.02);
  // ...and the screen grabbed while the key was held differs only where
  // the turning edges moved in between.
  const SceneModel model{1280, 720, fit.rotation};
  long differ = 0, away_from_edges = 0;
  for (int y = 0; y < 720; ++y) {
    // Named xx because x is the fixture's server.
    for (int xx = 0; xx < 1280; ++xx) {
      if (shot.at(xx, y) == screen.at(xx, y)) continue;
      ++differ;
      bool sure = false;
      // The model sets `sure` only for a pixel clear of the edges by the margin given, here 2.5. A
      // difference at such a pixel cannot come from the small turn between the capture and the
      // grab.
      model.expected(xx, y, &sure, 2.5);
      if (sure) ++away_from_edges;
    }
  }
  EXPECT_EQ(away_from_edges, 0) << differ << " pixels differ";
  if (HasFailure()) {
    shot.save_ppm(::testing::TempDir() + "/tiltbat-screenshot.ppm");
    screen.save_ppm(::testing::TempDir() + "/tiltbat-screen.ppm");
  }

  x.tap(XK_F12);
  // The first screenshot has already left this text in the output, so the wait is for its second
  // occurrence.
  ASSERT_TRUE(wait_for_output(*run, "Screenshot taken successfully", 2)) << run->stdout_text();
  EXPECT_NE(run->stdout_text().find("[" + path("screenshot001.png") + "] Screenshot taken successfully"),
            std::string::npos);
  EXPECT_TRUE(images::read_png(path("screenshot001.png")).ok);

  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);
  EXPECT_EQ(directory_entries(run->working_dir()),
            (std::vector<std::string>{"screenshot000.png", "screenshot001.png"}));
}

TEST_F(Capture, ExistingFilesAndLinksAreLeftAloneAndSkipped) {
  const support::TempDir dir_made("e2e", 0755);
  const std::string &dir = dir_made.path();
  { std::ofstream(dir + "/screenshot000.png") << "an earlier run's picture"; }
  const support::TempDir elsewhere_made("e2e", 0755);
  const std::string elsewhere = elsewhere_made.path() + "/target";
  // The link dangles: its target is never created by the test. A game that opened the name for
  // writing without care would create the target through the link.
  ASSERT_EQ(symlink(elsewhere.c_str(), (dir + "/screenshot001.png").c_str()), 0);
  RunOptions o;
  o.working_dir = dir;
  start(o);

  x.tap(XK_F12);
  ASSERT_TRUE(wait_for_output(*run, "Screenshot taken successfully")) << run->stdout_text();
  EXPECT_NE(run->stdout_text().find("[" + dir + "/screenshot002.png] Screenshot taken successfully"),
            std::string::npos)
      << run->stdout_text();
  EXPECT_TRUE(images::read_png(dir + "/screenshot002.png").ok);
  EXPECT_EQ(read_file(dir + "/screenshot000.png"), "an earlier run's picture");
  // is_symlink looks at the link itself, whereas exists follows it and would report false for a
  // dangling one.
  EXPECT_TRUE(fs::is_symlink(dir + "/screenshot001.png"));
  EXPECT_FALSE(fs::exists(elsewhere));
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);
  EXPECT_EQ(directory_entries(dir),
            (std::vector<std::string>{"screenshot000.png", "screenshot001.png", "screenshot002.png"}));
}

TEST_F(Capture, RecordingLoopsKeepsRealTimeAndLeavesTheLabelOut) {
  start();
  sleep_for(0.3);
  hold_control_and_tap_f12(x);
  const auto began = Clock::now();
  ASSERT_TRUE(wait_for_output(*run, "INFO: SYSTEM: Start animated GIF recording: screenrec001.gif\n"))
      << run->stdout_text();

  // The blinking label shows on screen meanwhile; an F12 in the middle
  // takes a screenshot without moving the recording's name.
  const bool label_seen = wait_until(
      [&] {
        return x.pixel(30, 700) == Rgb{190, 33, 55};
      },
      1.2 - seconds(began, Clock::now()), 0);
  // Sleeps out what is left of the 1.2 seconds, so the screenshot falls at the same point of the
  // recording however early the label was seen.
  sleep_for(1.2 - seconds(began, Clock::now()));
  x.tap(XK_F12);
  sleep_for(0.8);
  const auto stopping = Clock::now();
  hold_control_and_tap_f12(x);
  const double wall = seconds(began, stopping);
  ASSERT_TRUE(wait_for_output(*run, "INFO: SYSTEM: Finish animated GIF recording\n")) << run->stdout_text();
  // Without this the check of the frames below would prove nothing, since the label might never
  // have been lit.
  EXPECT_TRUE(label_seen);

  const std::string file = path("screenrec001.gif");
  EXPECT_NE(run->stdout_text().find("INFO: FILEIO: [" + file + "] File saved successfully\n"),
            std::string::npos)
      << run->stdout_text();
  // Screenshots and recordings draw on one count: a recording steps it before taking its number, a
  // screenshot after. From 0 the recording gets 001, and the screenshot taken during it also gets
  // 001.
  ASSERT_TRUE(wait_for_output(*run, "[" + path("screenshot001.png") + "] Screenshot taken successfully"))
      << run->stdout_text();

  const images::Gif gif = images::read_gif(file);
  ASSERT_EQ(images::fault(gif), "");
  EXPECT_TRUE(gif.has_loop_block);
  // In a GIF's loop block a count of 0 means repeat for ever.
  EXPECT_EQ(gif.loop_count, 0);
  EXPECT_EQ(gif.width, 1280);
  EXPECT_EQ(gif.height, 720);
  ASSERT_FALSE(gif.frames.empty());
  int total_cs = 0;
  for (int d : gif.delays) {
    EXPECT_GE(d, 2);
    total_cs += d;
  }
  // Delays are in hundredths of a second. For about 2 seconds of recording the sum may be off by
  // some 0.4 seconds either way.
  EXPECT_NEAR(total_cs / 100.0, wall, 0.2 * wall);
  const double rate = gif.frames.size() / wall;
  // The bounds come to 8 and 30 frames a second, or about 16 to 60 frames in 2 seconds.
  EXPECT_GE(rate, 10.0 * 0.8);
  EXPECT_LE(rate, 25.0 * 1.2);

  const Fit first = fit_scene(to_image(gif.frames.front()));
  EXPECT_LT(first.mismatch, 0.001);
  EXPECT_NEAR(first.rotation, seconds(run->first_frame_seen(), began), 0.3);
  for (std::size_t i = 0; i < gif.frames.size(); ++i) {
    EXPECT_TRUE(label_region_is_background(to_image(gif.frames[i]))) << "frame " << i;
  }
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);
  EXPECT_EQ(directory_entries(run->working_dir()),
            (std::vector<std::string>{"screenrec001.gif", "screenshot001.png"}));
}

enum class Ending { Escape, CloseRequest };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Ending.
void PrintTo(Ending e, std::ostream *os) { *os << (e == Ending::Escape ? "Escape" : "CloseRequest"); }

// Capture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EndDuringRecording : public Capture, public ::testing::WithParamInterface<Ending> {};

// No second Control + F12 is sent: the way out of the game has to finish the recording by itself.
TEST_P(EndDuringRecording, StillSavesACompleteGif) {
  start();
  hold_control_and_tap_f12(x);
  ASSERT_TRUE(wait_for_output(*run, "Start animated GIF recording")) << run->stdout_text();
  sleep_for(1.0);
  if (GetParam() == Ending::Escape) x.tap(XK_Escape);
  else x.request_close(run->window());
  EXPECT_EQ(run->wait_exit(), 0);

  expect_saved_before_the_window_closed("screenrec001.gif");
  const images::Gif gif = images::read_gif(path("screenrec001.gif"));
  ASSERT_EQ(images::fault(gif), "");
  // At least 0.8 seconds of the 1.0 second slept must be in the file.
  EXPECT_GE(total_delay(gif), 80);
  EXPECT_EQ(directory_entries(run->working_dir()), (std::vector<std::string>{"screenrec001.gif"}));
}

INSTANTIATE_TEST_SUITE_P(Capture, EndDuringRecording, ::testing::Values(Ending::Escape, Ending::CloseRequest),
                         [](const auto &info) {
                           // Ending has no `name` member for ByName to read, so the suffix is
                           // spelt out here; it may hold only letters, digits and underscores.
                           return info.param == Ending::Escape ? "Escape" : "CloseRequest";
                         });

TEST_F(Capture, UnwritableDirectoryWarnsOnceAndTheGameGoesOn) {
  // Root owns the directory (0755) and an earlier picture in it; the game
  // runs as nobody.
  const support::TempDir dir_made("e2e", 0755);
  const std::string &dir = dir_made.path();
  { std::ofstream(dir + "/screenshot000.png") << "an earlier run's picture"; }
  RunOptions o;
  o.working_dir = dir;
  o.unprivileged = true;
  start(o);

  x.tap(XK_F12);
  // The bracket matters: the video mode warning filtered out below begins with the same words but
  // has no bracket, and would otherwise satisfy the wait.
  ASSERT_TRUE(wait_for_output(*run, "WARNING: SYSTEM: [")) << run->stdout_text();
  hold_control_and_tap_f12(x);
  ASSERT_TRUE(wait_for_output(*run, "WARNING: SYSTEM: [", 2)) << run->stdout_text();
  sleep_for(0.3);
  // Still drawing the turning picture.
  const Fit fit = fit_scene(x.grab());
  EXPECT_LT(fit.mismatch, 0.001);
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);

  // One line each, naming the file and the cause. A failed screenshot
  // still uses up its number, as a saved one does.
  const std::string out = run->stdout_text();
  std::vector<std::string> capture_warnings;
  for (const auto &w : lines_with(out, "WARNING: ")) {
    if (w != "WARNING: SYSTEM: Closest fullscreen videomode: 1280 x 720") capture_warnings.push_back(w);
  }
  // The numbers follow from the shared count: 000 is taken, the failed screenshot uses 001 and
  // leaves the count at 2, and the recording steps it to 3.
  const std::vector<std::string> expected = {
      "WARNING: SYSTEM: [" + dir + "/screenshot001.png] Screenshot could not be saved: Permission denied",
      "WARNING: SYSTEM: [" + dir +
          "/screenrec003.gif] Animated GIF recording could not be started: Permission denied",
  };
  EXPECT_EQ(capture_warnings, expected) << out;
  EXPECT_TRUE(lines_with(out, "Screenshot taken").empty()) << out;
  EXPECT_TRUE(lines_with(out, "Start animated GIF recording").empty()) << out;
  // Neither failure may leave an empty or partial file behind.
  EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"screenshot000.png"});
  EXPECT_EQ(read_file(dir + "/screenshot000.png"), "an earlier run's picture");
}

TEST_F(Capture, LongWorkingDirectoryIsNoProblem) {
  const support::TempDir base_made("e2e", 0755);
  const std::string &base = base_made.path();
  std::string dir = base;
  // Each round adds 61 characters, so the path ends between 700 and 760 long; a base of 20 takes
  // 12 rounds and reaches 752. The directories are made one by one because mkdir creates only the
  // last component, and each name stays well below the usual limit of 255.
  while (dir.size() < 700) {
    dir += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  RunOptions o;
  o.working_dir = dir;
  start(o);
  x.tap(XK_F12);
  // Matching the full path also shows that the log line does not cut it short.
  ASSERT_TRUE(wait_for_output(*run, "[" + dir + "/screenshot000.png] Screenshot taken successfully"))
      << run->stdout_text();
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);
  EXPECT_TRUE(images::read_png(dir + "/screenshot000.png").ok);
}

}  // namespace
