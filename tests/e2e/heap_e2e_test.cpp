// The real game on a real X server, watched by the frame probe: the game and
// the layer make no heap call in steady frames, whatever keys are held.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "harness.h"
#include "probe_report.h"

using namespace e2e;

namespace {

void sleep_for(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

std::string to_hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(SteadyFrames, GameAndLayerMakeNoHeapCalls) {
  Xvfb x(800, 600);
  const std::string dir = make_temp_dir();
  const std::string report_path = dir + "/probe.txt";
  RunOptions options;
  // Every allocation of the run is traced back to the object that asked for it.
  options.env = {"LD_PRELOAD=" FRAMEPROBE_LIBRARY, "FRAMEPROBE_OUT=" + report_path, "FRAMEPROBE_ATTRIBUTE=0:1000000"};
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
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(report.has_value()) << "the probe wrote no complete report";
  const auto &frames = report->frames;
  // Frame 0 ends with the windowing library's own swap, frame 1 with the
  // game's first one; the last frame runs from the last swap to the exit.
  ASSERT_GE(frames.size(), 30u) << "too few frames to judge";
  for (const probe::Frame &f : frames) ASSERT_TRUE(f.attributed) << "frame " << f.index;

  // The game state's own record comes from the heap before the first frame
  // is drawn: the probe sees the executable's calls.
  EXPECT_GE(frames[0].exe_attributed + frames[1].exe_attributed, 1u);
  EXPECT_GE(frames[1].exe_direct, 1u);

  std::string offenders;
  for (std::size_t k = 2; k + 1 < frames.size(); ++k) {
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
