// The real game on a real X server, watched by the frame probe: the game and
// the layer make no heap call in steady frames, whatever keys are held.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <filesystem>

#include "harness.h"
#include "probe_report.h"

using namespace e2e;

namespace {

std::string to_hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(SteadyFrames, GameAndLayerMakeNoHeapCalls) {
  Xvfb x(800, 600);
  const support::TempDir dir_made("e2e", 0755);
  const std::string &dir = dir_made.path();
  const std::string report_path = dir + "/probe.txt";
  RunOptions options;
  // Every allocation of the run is traced back to the object that asked for it.
  options.env = {"LD_PRELOAD=" FRAMEPROBE_LIBRARY, "FRAMEPROBE_OUT=" + report_path,
                 "FRAMEPROBE_ATTRIBUTE=0:1000000"};
  GameRun run(&x, options);
  ASSERT_TRUE(run.wait_for_first_frame(60)) << run.stdout_text() << run.stderr_text();
  sleep_for(0.3);
  x.key_down(XK_Left);
  sleep_for(0.4);
  x.key_down(XK_Right);
  sleep_for(0.3);
  x.key_up(XK_Left);
  sleep_for(0.3);
  x.key_up(XK_Right);
  sleep_for(0.3);
  x.tap(XK_Escape);
  ASSERT_EQ(run.wait_exit(60), 0) << run.stdout_text() << run.stderr_text();

  const auto report = probe::read_report(report_path);
  ASSERT_TRUE(report.has_value()) << "the probe wrote no complete report";
  const auto &frames = report->frames;
  ASSERT_GE(frames.size(), 30u) << "too few frames to judge";
  for (const probe::Frame &f : frames) ASSERT_TRUE(f.attributed) << "frame " << f.index;
  const probe::Frame *first = probe::first_drawn_frame(*report);
  ASSERT_NE(first, nullptr);

  // The game state's record comes from the heap before the first frame is
  // drawn: the probe does see the executable's calls, direct or through libc.
  std::uint32_t direct = 0, attributed = 0;
  for (std::size_t k = 0; k <= first->index; ++k) {
    direct += frames[k].exe_direct;
    attributed += frames[k].exe_attributed;
  }
  EXPECT_GE(direct, 1u);
  EXPECT_GE(attributed, direct);

  // Every frame after the first drawn one, up to the last swap.
  std::string offenders;
  for (std::size_t k = first->index + 1; k + 1 < frames.size(); ++k) {
    if (frames[k].exe_attributed != 0 || frames[k].exe_direct != 0) offenders += " " + std::to_string(k);
  }
  std::string sites;
  for (const probe::Site &s : report->sites) {
    if (s.caller == report->exe) sites += " " + std::to_string(s.count) + " at 0x" + to_hex(s.exe_pc) + ";";
  }
  EXPECT_TRUE(offenders.empty()) << "heap calls by the game or the layer in steady frames" << offenders
                                 << "\nall of the executable's heap calls, by return address:" << sites;
  EXPECT_EQ(report->sites_dropped, 0u);
}

}  // namespace
