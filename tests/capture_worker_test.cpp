// The capture worker writing real files from made-up frames: PNG and GIF
// content, names taken meanwhile, and writes that fail part way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "capture_worker.h"
#include "image_files.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Feeds painted frames to the capture worker and checks both the results it reports and the files
// it leaves. Each test has a temporary directory and a worker of its own. Frames are taken from
// the worker, painted from a function of screen coordinates and handed back, and finish() must run
// before results or files are looked at. The pixel checks call the same picture function again to
// know what the decoded file should hold. A derived fixture runs the same steps under a small file
// size limit.
struct Colour {
  unsigned char r, g, b;
};

// Fills a worker's frame (BGRA, bottom row first) from a picture function
// of screen coordinates, with a meaningless alpha.
template <typename Picture>
void paint(rl::Frame *frame, double time, Picture picture) {
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      const Colour c = picture(x, y);
      // Screen row 0 lands in the last row of memory: in a 6 by 4 frame, pixel (0, 0) starts at
      // byte (3 * 6 + 0) * 4 = 72.
      unsigned char *p =
          frame->pixels + (static_cast<std::size_t>(frame->height - 1 - y) * frame->width + x) * 4;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      // The screenshot test expects 255 in the file, so a worker that copied this alpha would fail
      // it.
      p[3] = 0;
    }
  }
  frame->time = time;
}

// Three colours fit a GIF palette exactly. The two plain rows at the top show up a picture that is
// upside down, and the unequal channels show up swapped red and blue.
Colour stripes(int x, int y) {
  if (y < 2) return {245, 245, 245};
  return x % 2 == 0 ? Colour{230, 41, 55} : Colour{0, 228, 48};
}

// At 64 by 48 no channel wraps (the largest are 252, 188 and 110) and every pixel has its own
// colour: 3072 of them, far more than the 256 a GIF palette holds. A wider picture would wrap from
// x = 64 on.
Colour gradient(int x, int y) {
  return {static_cast<unsigned char>(x * 4), static_cast<unsigned char>(y * 4),
          static_cast<unsigned char>(x + y)};
}

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = support::make_temp_dir("capture");
    worker = rl::worker_create(dir.c_str());
  }
  void TearDown() override {
    // The worker goes before its directory, so that its thread cannot still be writing there
    // during the removal.
    if (worker != nullptr) rl::worker_destroy(worker);
    fs::remove_all(dir);
  }

  // Ends the thread and returns every result, in order.
  std::vector<rl::CaptureResult> finish() {
    // The thread has to end first; draining the results earlier could miss some that are still to
    // come.
    rl::worker_finish(worker);
    std::vector<rl::CaptureResult> results;
    rl::CaptureResult r;
    while (rl::worker_result(worker, r)) results.push_back(r);
    return results;
  }

  std::vector<std::string> files() const { return support::directory_entries(dir); }

  // A screenshot of 6 x 4 stripes, asked for as number `number`.
  void screenshot(int number) {
    rl::Frame *frame = rl::worker_frame(worker, 6, 4, true);
    paint(frame, 0, stripes);
    // The frame is the worker's again from here on, so it is neither touched nor freed afterwards.
    rl::worker_screenshot(worker, frame, number);
  }

  // Makes a whole recording, asked for as number 1, with one frame for each time in seconds. With
  // no times it begins and ends without a frame.
  void record(const std::vector<double> &times, double end, Colour (*picture)(int, int), int width = 64,
              int height = 48) {
    rl::worker_recording_begin(worker, width, height, 1);
    for (double t : times) {
      rl::Frame *frame = rl::worker_frame(worker, width, height, true);
      paint(frame, t, picture);
      rl::worker_recording_frame(worker, frame);
    }
    rl::worker_recording_end(worker, end);
  }

  std::string dir;
  rl::CaptureWorker *worker = nullptr;
};

TEST_F(Worker, ScreenshotIsAnOpaqueRgbaPngTopRowFirst) {
  screenshot(0);
  const auto results = finish();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].number, 0);
  EXPECT_EQ(results[0].error, 0);
  EXPECT_EQ(files(), std::vector<std::string>{"screenshot000.png"});

  const images::Png png = images::read_png(dir + "/screenshot000.png");
  ASSERT_TRUE(png.ok);
  // Colour type 6 is PNG's RGB with alpha.
  EXPECT_EQ(png.color_type, 6);
  EXPECT_EQ(png.bit_depth, 8);
  ASSERT_EQ(png.picture.width, 6);
  ASSERT_EQ(png.picture.height, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const Colour want = stripes(x, y);
      const std::uint8_t *got = png.picture.at(x, y);
      EXPECT_EQ((std::vector<int>{got[0], got[1], got[2], got[3]}),
                (std::vector<int>{want.r, want.g, want.b, 255}))
          << x << "," << y;
    }
  }
}

TEST_F(Worker, ANameTakenMeanwhileMovesTheFileToTheNextFreeNumber) {
  // Another program writes both names after the number was picked.
  { std::ofstream(dir + "/screenshot004.png") << "theirs"; }
  { std::ofstream(dir + "/screenshot005.png") << "theirs too"; }
  screenshot(4);
  const auto results = finish();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, 0);
  // The result carries the number really used, not the 4 asked for.
  EXPECT_EQ(results[0].number, 6);
  EXPECT_EQ(support::read_file(dir + "/screenshot004.png"), "theirs");
  EXPECT_EQ(support::read_file(dir + "/screenshot005.png"), "theirs too");
  EXPECT_TRUE(images::read_png(dir + "/screenshot006.png").ok);
  EXPECT_EQ(files(),
            (std::vector<std::string>{"screenshot004.png", "screenshot005.png", "screenshot006.png"}));
}

// The worker looks for free names; a run of taken ones is looked at once,
// and a free number after it is not skipped.
TEST_F(Worker, ScreenshotsTakeTheFirstFreeNames) {
  for (int n = 0; n < 100; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/screenshot%03d.png", n);
    std::ofstream(dir + name) << "theirs";
  }
  { std::ofstream(dir + "/screenshot101.png") << "theirs"; }
  for (const int requested : {0, 0, 200}) {
    screenshot(requested);
  }
  std::vector<int> numbers;
  for (const auto &r : finish()) {
    EXPECT_EQ(r.error, 0);
    numbers.push_back(r.number);
  }
  // The first request for 0 passes 0 to 99 and gets 100; the second finds 101 taken and gets 102.
  // The request for 200 gets 200, although 103 is free.
  EXPECT_EQ(numbers, (std::vector<int>{100, 102, 200}));
  EXPECT_TRUE(images::read_png(dir + "/screenshot100.png").ok);
  EXPECT_EQ(support::read_file(dir + "/screenshot101.png"), "theirs");
}

TEST_F(Worker, ARecordingStartsUnderTheFirstFreeName) {
  { std::ofstream(dir + "/screenrec001.gif") << "theirs"; }
  record({0.0}, 0.1, stripes);
  const auto results = finish();
  // A recording reports twice, at its start and at its end, and both results carry the number it
  // got.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].started);
  EXPECT_EQ(results[0].number, 2);
  EXPECT_EQ(results[1].number, 2);
  EXPECT_EQ(results[1].error, 0);
  EXPECT_EQ(support::read_file(dir + "/screenrec001.gif"), "theirs");
  EXPECT_TRUE(images::read_gif(dir + "/screenrec002.gif").ok);
}

// A GIF without an image is no picture at all; it is never saved.
TEST_F(Worker, ARecordingWithoutAFrameLeavesNoFile) {
  record({}, 0.1, stripes);
  const auto results = finish();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].error, 0);
  EXPECT_EQ(results[1].error, ENODATA);
  EXPECT_TRUE(files().empty());
}

TEST_F(Worker, RecordingLoopsWithExactColoursAndRealTimeDelays) {
  // Delays are in hundredths of a second, rounded on the running total: 10, 25, 31.67 (so 32) and
  // 40 since the start give 10, 15, 7 and 8.
  record({5.0, 5.1, 5.25, 5.3167}, 5.4, stripes);
  const auto results = finish();
  ASSERT_EQ(results.size(), 2u);
  for (const auto &r : results) {
    EXPECT_EQ(r.kind, rl::CaptureKind::Recording);
    EXPECT_EQ(r.number, 1);
    EXPECT_EQ(r.error, 0);
  }
  EXPECT_TRUE(results[0].started);
  EXPECT_FALSE(results[1].started);
  EXPECT_EQ(files(), std::vector<std::string>{"screenrec001.gif"});

  const images::Gif gif = images::read_gif(dir + "/screenrec001.gif");
  ASSERT_EQ(images::fault(gif), "");
  EXPECT_TRUE(gif.has_loop_block);
  // A count of 0 means looping for ever.
  EXPECT_EQ(gif.loop_count, 0);
  EXPECT_EQ(gif.width, 64);
  EXPECT_EQ(gif.height, 48);
  // Each frame lasts until the next one; the last until the end.
  EXPECT_EQ(gif.delays, (std::vector<int>{10, 15, 7, 8}));
  ASSERT_EQ(gif.frames.size(), 4u);
  for (const auto &f : gif.frames) {
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        const Colour want = stripes(x, y);
        // An assertion rather than an expectation, so that a wrong picture stops at its first bad
        // pixel instead of printing thousands.
        ASSERT_EQ((std::vector<int>{f.at(x, y)[0], f.at(x, y)[1], f.at(x, y)[2]}),
                  (std::vector<int>{want.r, want.g, want.b}))
            << x << "," << y;
      }
    }
  }
}

TEST_F(Worker, FramesWithManyColoursAreQuantisedClosely) {
  record({0.0, 0.1}, 0.2, gradient);
  // Index 1 is the result of the recording's end; at() throws if it is absent.
  ASSERT_EQ(finish().at(1).error, 0);
  const images::Gif gif = images::read_gif(dir + "/screenrec001.gif");
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_EQ(gif.frames.size(), 2u);
  double error = 0;
  int worst = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Colour want = gradient(x, y);
      const std::uint8_t *got = gif.frames[0].at(x, y);
      const int e = std::abs(got[0] - want.r) + std::abs(got[1] - want.g) + std::abs(got[2] - want.b);
      error += e;
      worst = std::max(worst, e);
    }
  }
  // giflib first cuts each channel to 5 bits, so about 4 per channel is
  // the floor; swapped channels or rows would be far off.
  EXPECT_LT(error / (64 * 48), 24.0);
  // Both limits are sums over three channels, so 24 is 8 a channel on average and 60 is 20. The
  // average alone could hide a few badly wrong pixels.
  EXPECT_LT(worst, 60);
}

// A file size limit makes every write past it fail, as a full disk does.
class FullDisk : public Worker {
 protected:
  void SetUp() override {
    Worker::SetUp();
    // By default this signal ends the process; ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so TearDown may raise it again. It holds for the whole
    // process, the worker's thread included.
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  void TearDown() override {
    // Lifted before anything else, so that later tests in this process can write files of any size
    // again.
    setrlimit(RLIMIT_FSIZE, &saved);
    Worker::TearDown();
  }
  rlimit saved{};
};

// Random bytes hardly compress: a 128 by 128 picture holds 49152 bytes of colour, well past the
// 20000 allowed. The generator runs on from call to call, so the same pixel differs each time and
// cannot be recomputed for a comparison.
Colour noise(int x, int y) {
  static std::mt19937 random(42);
  (void)x;
  (void)y;
  const unsigned v = random();
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16)};
}

TEST_F(FullDisk, AFailedScreenshotReportsTheCauseAndLeavesNoFile) {
  rl::Frame *frame = rl::worker_frame(worker, 128, 128, true);
  paint(frame, 0, noise);
  rl::worker_screenshot(worker, frame, 0);
  const auto results = finish();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, EFBIG);
  EXPECT_TRUE(files().empty());
}

TEST_F(FullDisk, AFailedRecordingReportsTheCauseAndLeavesNoFile) {
  record({0.0, 0.1, 0.2}, 0.3, noise, 128, 128);
  const auto results = finish();
  ASSERT_EQ(results.size(), 2u);
  // The start succeeds; the limit is met later, and the failure comes with the end's result, still
  // under number 1.
  EXPECT_EQ(results[0].error, 0);
  EXPECT_EQ(results[1].error, EFBIG);
  EXPECT_EQ(results[1].number, 1);
  EXPECT_TRUE(files().empty());
}

}  // namespace
