// The frame capture's window-free rules: names, numbers, frame timing,
// delays, palettes and the label's blink.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "capture_encode.h"
#include "capture_names.h"
#include "recording_schedule.h"

namespace {

using rl::CaptureKind;

std::string name_of(CaptureKind kind, int number) {
  char name[rl::kCaptureNameSize];
  rl::capture_name(kind, number, name);
  return name;
}

TEST(CaptureNames, AreRaylibsPatterns) {
  EXPECT_EQ(name_of(CaptureKind::Screenshot, 0), "screenshot000.png");
  EXPECT_EQ(name_of(CaptureKind::Recording, 7), "screenrec007.gif");
  EXPECT_EQ(name_of(CaptureKind::Screenshot, 1234), "screenshot1234.png");
  EXPECT_EQ(name_of(CaptureKind::Recording, rl::kMaxCaptureNumber), "screenrec999999.gif");
}

bool taken_in_set(const char *name, void *set) {
  return static_cast<std::set<std::string> *>(set)->count(name) > 0;
}

TEST(CaptureNames, SkipTakenNumbersFromTheCounterOn) {
  struct Case {
    std::set<std::string> existing;
    CaptureKind kind;
    int from;
    int expected;
  };
  const std::vector<Case> cases = {
      {{}, CaptureKind::Screenshot, 0, 0},
      {{"screenshot000.png", "screenshot001.png", "screenshot003.png"}, CaptureKind::Screenshot, 0, 2},
      {{"screenshot000.png", "screenshot001.png", "screenshot003.png"}, CaptureKind::Screenshot, 3, 4},
      // Numbers below the counter are not reused, even when free.
      {{"screenshot005.png"}, CaptureKind::Screenshot, 4, 4},
      // The other kind's files do not take a number.
      {{"screenshot001.png", "screenshot002.png"}, CaptureKind::Recording, 1, 1},
      {{"screenrec001.gif", "screenrec002.gif"}, CaptureKind::Recording, 1, 3},
      {{"screenshot999.png"}, CaptureKind::Screenshot, 999, 1000},
  };
  for (auto c : cases) {
    EXPECT_EQ(rl::capture_free_number(c.kind, c.from, taken_in_set, &c.existing), c.expected)
        << name_of(c.kind, c.from);
  }
}

TEST(CaptureNames, NoneLeftGivesMinusOne) {
  const auto all_taken = [](const char *, void *) { return true; };
  EXPECT_EQ(rl::capture_free_number(CaptureKind::Screenshot, rl::kMaxCaptureNumber - 3, all_taken, nullptr),
            -1);
}

TEST(RecordingSchedule, TakesFramesAtASteadyRateWithoutBursts) {
  rl::RecordingSchedule s{};
  rl::schedule_start(s, 10.0, 0.1);
  EXPECT_TRUE(rl::schedule_due(s, 10.0));
  EXPECT_FALSE(rl::schedule_due(s, 10.05));
  EXPECT_TRUE(rl::schedule_due(s, 10.101));
  // Late by less than a period: the next one stays on the grid.
  EXPECT_TRUE(rl::schedule_due(s, 10.25));
  EXPECT_FALSE(rl::schedule_due(s, 10.299));
  EXPECT_TRUE(rl::schedule_due(s, 10.3));
  // A stall of several periods gives one frame, then the rate resumes.
  EXPECT_TRUE(rl::schedule_due(s, 11.05));
  EXPECT_FALSE(rl::schedule_due(s, 11.06));
  EXPECT_FALSE(rl::schedule_due(s, 11.149));
  EXPECT_TRUE(rl::schedule_due(s, 11.15));
}

TEST(GifDelays, FollowRealTimeAndCarryTheRounding) {
  // 15 frames a second: 6.67 cs each, given as sixes and sevens.
  rl::GifDelays d{};
  rl::delays_start(d, 2.0);
  int total = 0;
  for (int i = 1; i <= 45; ++i) {
    const int delay = rl::delays_until(d, 2.0 + i / 15.0);
    EXPECT_TRUE(delay == 6 || delay == 7) << i;
    total += delay;
    EXPECT_EQ(total, std::lround(i / 15.0 * 100.0)) << i;
  }
}

TEST(GifDelays, IrregularFramesAndTheLimits) {
  struct Step {
    double until;
    int delay;
  };
  rl::GifDelays d{};
  rl::delays_start(d, 0.0);
  const std::vector<Step> steps = {
      {0.104, 10},                 // 10.4 cs
      {0.311, 21},                 // 31.1 in all
      {0.318, 2},                  // too short for viewers: two cs, paid back below
      {0.400, 7},                  // 40 in all again
      {0.401, 2},                  // 42 given, 40.1 due
      {0.402, 2},     {0.500, 6},  // back on time at 50
      {700.5, 65535},              // longer than a GIF delay can be
  };
  for (const Step &s : steps) EXPECT_EQ(rl::delays_until(d, s.until), s.delay) << s.until;
}

// A frame as the GL reads it: BGRA, bottom row first.
struct Frame {
  int width, height;
  std::vector<unsigned char> bgra;
  Frame(int w, int h) : width(w), height(h), bgra(static_cast<std::size_t>(w) * h * 4, 0) {}
  // (x, y) counted from the top-left, as on screen.
  void set(int x, int y, unsigned r, unsigned g, unsigned b) {
    unsigned char *p = &bgra[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
    p[0] = static_cast<unsigned char>(b);
    p[1] = static_cast<unsigned char>(g);
    p[2] = static_cast<unsigned char>(r);
    p[3] = 17;  // alpha plays no part
  }
};

TEST(ExactPalette, MapsPixelsTopRowFirstToTheirOwnColours) {
  Frame f(3, 2);
  f.set(0, 0, 245, 245, 245);
  f.set(1, 0, 230, 41, 55);
  f.set(2, 0, 245, 245, 245);
  f.set(0, 1, 0, 228, 48);
  f.set(1, 1, 0, 228, 48);
  f.set(2, 1, 230, 41, 55);
  rl::Palette p{};
  std::vector<unsigned char> indices(6);
  ASSERT_TRUE(rl::palette_exact(f.bgra.data(), 3, 2, p, indices.data()));
  ASSERT_EQ(p.count, 3);
  const std::vector<std::vector<int>> want = {{245, 245, 245}, {230, 41, 55}, {245, 245, 245},
                                              {0, 228, 48},    {0, 228, 48},  {230, 41, 55}};
  for (int i = 0; i < 6; ++i) {
    const unsigned char *c = p.rgb[indices[i]];
    EXPECT_EQ((std::vector<int>{c[0], c[1], c[2]}), want[i]) << "pixel " << i;
  }
  EXPECT_EQ(indices[0], indices[2]);
  EXPECT_NE(indices[0], indices[1]);
}

TEST(ExactPalette, HoldsUpTo256ColoursAndRefusesMore) {
  for (const int colours : {256, 257}) {
    // Colours that differ in every channel, so that lookups collide often.
    Frame f(colours, 2);
    for (int x = 0; x < colours; ++x) {
      f.set(x, 0, (x * 7) & 255, (x * 13 + x / 256) & 255, (x * 29) & 255);
      f.set(x, 1, (x * 7) & 255, (x * 13 + x / 256) & 255, (x * 29) & 255);
    }
    rl::Palette p{};
    std::vector<unsigned char> indices(static_cast<std::size_t>(colours) * 2);
    const bool ok = rl::palette_exact(f.bgra.data(), colours, 2, p, indices.data());
    EXPECT_EQ(ok, colours <= 256) << colours;
    if (!ok) continue;
    EXPECT_EQ(p.count, 256);
    for (int x = 0; x < colours; ++x) {
      const unsigned char *c = p.rgb[indices[x]];
      EXPECT_EQ(c[0], (x * 7) & 255);
      EXPECT_EQ(c[1], (x * 13) & 255);
      EXPECT_EQ(c[2], (x * 29) & 255);
      EXPECT_EQ(indices[x], indices[colours + x]);
    }
  }
}

TEST(RecordingLabel, BlinksFifteenFramesOnFifteenOffHiddenFirst) {
  for (unsigned frame = 0; frame < 120; ++frame) {
    const bool shown = (frame >= 15 && frame < 30) || (frame >= 45 && frame < 60) ||
                       (frame >= 75 && frame < 90) || (frame >= 105 && frame < 120);
    EXPECT_EQ(rl::recording_label_visible(frame), shown) << frame;
  }
}

}  // namespace
