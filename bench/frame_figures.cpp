// End-to-end figures of the real game: runs it on its own Xvfb with the frame
// probe preloaded, presses real keys, and prints one Markdown table next to
// the figures measured for raylib 5.0 with the same program.
//
//   frame_figures [--width W] [--height H] [--steady SECONDS] [--runs N] [--no-callgrind]
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "image_files.h"
#include "probe_report.h"

namespace {

using e2e::Clock;
using e2e::sleep_for;

// Starts the game several times under different conditions and turns what the probe recorded into
// a judged table. main fills the options, measure does all the running and gathers a Figures, and
// print writes it out, with rows holding each value against its target. Launch times, key presses
// and the probe's frame stamps are subtracted from one another directly, so they must share one
// clock, in nanoseconds. Figures that could not be taken stay NaN, zero or empty, and the table
// words them accordingly; only a plain run without a usable report stops the whole measurement.
struct Options {
  int width = 1920, height = 1080;
  double warm_up = 1.5;  // seconds after launch before the steady window
  double steady = 4.0;
  int runs = 3;
  bool callgrind = true;
  int callgrind_skip = 60, callgrind_frames = 60;
};

// Nanoseconds since Clock's epoch, the form in which launch and press times are compared with the
// probe's stamps. Changing Clock here without changing the probe's would make those differences
// meaningless.
std::uint64_t ns(Clock::time_point t) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

std::uint64_t now_ns() { return ns(Clock::now()); }

void sleep_until_ns(std::uint64_t t) {
  const std::uint64_t n = now_ns();
  // The test comes first because the values are unsigned: for a time already past, t - n would
  // wrap to a huge wait.
  if (t > n) sleep_for(static_cast<double>(t - n) / 1e9);
}

// The format must take exactly one double. Output is cut at 63 characters, and a NaN prints as
// text, so a figure that was not taken still shows in the table.
std::string fmt(const char *format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Sorts its own copy, so the caller's order is kept. An even count gives the mean of the middle
// two: 1, 2, 3, 4 gives 2.5. No values give NaN, which fails each comparison with a target.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The separator goes before each item but the first: 131 and 144 with "%.0f" become "131 / 144".
std::string join(const std::vector<double> &v, const char *format, const char *sep = " / ") {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + fmt(format, v[i]);
  return out;
}

// Frame times in ms of the given frames: each swap's end to the next one's.
std::vector<double> frame_times_ms(const std::vector<const probe::Frame *> &frames) {
  std::vector<double> out;
  // Starts at 1 because a time needs two swaps: n frames give n - 1 times, and fewer than two
  // frames give none.
  for (std::size_t i = 1; i < frames.size(); ++i)
    out.push_back(static_cast<double>(frames[i]->swap_end_ns - frames[i - 1]->swap_end_ns) / 1e6);
  return out;
}

// The frames after `from` up to and including the first swap at or after `to`.
std::vector<const probe::Frame *> frames_spanning(const probe::Report &r, std::uint64_t from,
                                                  std::uint64_t to) {
  std::vector<const probe::Frame *> out;
  for (const probe::Frame &f : r.frames) {
    // A zero end stamp marks a frame whose swap has no recorded end; it would spoil the
    // differences taken from these frames.
    if (f.swap_end_ns == 0 || f.swap_end_ns < from) continue;
    out.push_back(&f);
    // The test follows the push so that the frame still under way at `to` is included. If the
    // report ends earlier, the frames so far are returned.
    if (f.swap_end_ns >= to) break;
  }
  return out;
}

// Options for a run with the probe preloaded and writing to `report`. Further settings for the
// probe go in `extra` as NAME=value strings.
e2e::RunOptions probed(const std::string &report, std::vector<std::string> extra = {}) {
  e2e::RunOptions o;
  o.env = {"LD_PRELOAD=" FRAMEPROBE_LIBRARY, "FRAMEPROBE_OUT=" + report};
  o.env.insert(o.env.end(), extra.begin(), extra.end());
  return o;
}

// Ends a run with Escape and reads what the probe wrote.
std::optional<probe::Report> finish(const e2e::Xvfb &x, e2e::GameRun &run, const std::string &report,
                                    double timeout = 30) {
  x.tap(XK_Escape, 0.05);
  // The report is read only after the process has ended. A game that ignores Escape until the
  // timeout is killed, and its run counts as having no report.
  if (run.wait_exit(timeout) < 0) {
    run.kill_now(SIGKILL);
    return std::nullopt;
  }
  return probe::read_report(report);
}

// One plain run's figures. The start-up fields are filled separately from the steady ones, so they
// can hold values while the rest are still NaN because the window had too few frames.
struct Steady {
  double startup_ms = NAN;
  double loaded_ms = NAN;       // launch to the probe's start: exec and the dynamic loader
  double window_ms = NAN;       // launch to the end of GLFW's own first swap, in window creation
  double median_swap_ms = NAN;  // time inside glXSwapBuffers
  double fps = NAN;
  double cpu_ms = NAN, user_ms = NAN, sys_ms = NAN;
  double median_frame_ms = NAN;
  double longest_frame_ms = NAN;
  double heap_per_frame = NAN;
  std::uint32_t heap_max = 0;
  std::uint64_t exe_direct = 0;
  double rss_mib = NAN;  // peak RSS at the end of the steady window
};

Steady steady_figures(const probe::Report &r, std::uint64_t launch, const Options &o) {
  Steady s;
  if (const probe::Frame *first = probe::first_drawn_frame(r)) {
    s.startup_ms = static_cast<double>(first->swap_end_ns - launch) / 1e6;
    // If the first drawn frame is not frame 0, an earlier swap exists, and frame 0 is the one made
    // during window creation. Its end then marks the window as ready.
    if (first->index > 0 && r.frames[0].swap_end_ns != 0)
      s.window_ms = static_cast<double>(r.frames[0].swap_end_ns - launch) / 1e6;
  }
  s.loaded_ms = static_cast<double>(r.start_ns - launch) / 1e6;
  const std::uint64_t from = launch + static_cast<std::uint64_t>(o.warm_up * 1e9);
  const auto frames = probe::frames_between(r, from, from + static_cast<std::uint64_t>(o.steady * 1e9));
  // With three frames or more there are at least two frame times, and the divisions and
  // max_element below have something to work on.
  if (frames.size() < 3) return s;
  const probe::Frame &a = *frames.front(), &b = *frames.back();
  // Rates are per interval, not per frame: 401 frames whose swaps span 4.0 s hold 400 intervals,
  // which gives 100 frames per second. The same n divides the CPU and heap totals.
  const double n = static_cast<double>(frames.size() - 1);
  s.fps = n / (static_cast<double>(b.swap_end_ns - a.swap_end_ns) / 1e9);
  // The CPU counters are running totals, so last minus first covers the window. The heap counts
  // below are per frame and have to be added up instead.
  s.user_ms = static_cast<double>(b.user_us - a.user_us) / 1e3 / n;
  s.sys_ms = static_cast<double>(b.sys_us - a.sys_us) / 1e3 / n;
  s.cpu_ms = s.user_ms + s.sys_ms;
  const auto times = frame_times_ms(frames);
  s.median_frame_ms = median(times);
  s.longest_frame_ms = *std::max_element(times.begin(), times.end());
  std::vector<double> swaps;
  for (const probe::Frame *f : frames)
    swaps.push_back(static_cast<double>(f->swap_end_ns - f->swap_begin_ns) / 1e6);
  s.median_swap_ms = median(swaps);
  double heap = 0;
  // Frame 0 only opens the window. Leaving out its allocations matches the n intervals used as the
  // divisor.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    heap += frames[i]->allocs;
    s.heap_max = std::max(s.heap_max, frames[i]->allocs);
    s.exe_direct += frames[i]->exe_direct;
  }
  s.heap_per_frame = heap / n;
  // The peak is read at the window's last frame, so the screenshot and recording made later in the
  // first run do not raise it.
  s.rss_mib = static_cast<double>(b.maxrss_kib) / 1024.0;
  return s;
}

bool file_with(const std::string &dir, const std::string &prefix, const std::string &suffix,
               std::string *found) {
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    // The length test keeps the subtraction in the suffix compare from wrapping. Prefix
    // "callgrind.out." with suffix "1" matches callgrind.out.1 but not callgrind.out. Empty files
    // are passed over, since a file exists before its first bytes are written; a match may still
    // be growing.
    if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && e.file_size(ec) > 0) {
      *found = e.path().string();
      return true;
    }
  }
  return false;
}

// Waits for a file; its time of appearance, or 0.
std::uint64_t wait_for_file(const std::string &dir, const std::string &prefix, const std::string &suffix,
                            double timeout, std::string *found) {
  const std::uint64_t deadline = now_ns() + static_cast<std::uint64_t>(timeout * 1e9);
  while (now_ns() < deadline) {
    // The time returned is when the poll saw the file, so it trails the real appearance by up to
    // the 2 ms pause plus the directory scan.
    if (file_with(dir, prefix, suffix, found)) return now_ns();
    sleep_for(0.002);
  }
  return 0;
}

// The recording as the tests read it: whole, its frames and their delays.
struct GifTiming {
  bool valid = false;
  int images = 0;
  double play_seconds = 0;
};

GifTiming gif_timing(const std::string &path) {
  const images::Gif gif = images::read_gif(path);
  GifTiming t;
  t.valid = images::fault(gif).empty();
  t.images = static_cast<int>(gif.frames.size());
  // GIF delays are in hundredths of a second, so a total of 303 is 3.03 s.
  t.play_seconds = images::total_delay(gif) / 100.0;
  return t;
}

// Results of the key presses in the first plain run. latency_max_frames stays at -1 when no press
// was answered, so it must be read together with `answered`.
struct Interactive {
  bool trace_seen = false;
  double latency_median_ms = NAN;
  int latency_max_frames = -1;
  int presses = 0, answered = 0;
  bool screenshot = false;
  double f12_frame_ms = NAN;
  bool gif_started = false, gif = false;
  double gif_longest_ms = NAN, gif_median_ms = NAN, gif_stop_frame_ms = NAN;
  double gif_heap_per_frame = NAN;       // whole process, while recording
  std::uint64_t capture_exe_direct = 0;  // from the F12 press until the GIF exists
  double recorded_seconds = NAN;
  GifTiming timing;
  double peak_rss_mib = NAN;
};

// Stamps taken by press_keys for interactive_figures to match with the probe's frames. A zero file
// time means that the file did not appear before its timeout.
struct Presses {
  std::vector<std::uint64_t> left;
  std::uint64_t f12 = 0, f12_file = 0;
  std::uint64_t gif_start = 0, gif_stop = 0, gif_file = 0;
  std::string gif_path;
};

// Plays the fixed script: ten Left presses, a screenshot, then a recording. The pauses between the
// parts keep the frames of one from being counted in the next, and each result file is waited for
// before going on.
void press_keys(const e2e::Xvfb &x, e2e::GameRun &run, Presses &p) {
  for (int i = 0; i < 10; ++i) {
    sleep_for(0.12);
    // key_down returns once the server has the event: count from there.
    x.key_down(XK_Left);
    p.left.push_back(now_ns());
    sleep_for(0.04);
    x.key_up(XK_Left);
  }
  sleep_for(0.3);
  std::string found;
  // Stamped before the tap, unlike Left, so the span searched later begins ahead of the frame that
  // handles the key.
  p.f12 = now_ns();
  x.tap(XK_F12, 0.03);
  p.f12_file = wait_for_file(run.working_dir(), "screenshot", ".png", 3.0, &found);
  sleep_for(0.3);

  // Control has to be down before F12 and stay down through the tap, as F12 alone takes a
  // screenshot. The same chord starts the recording and later stops it.
  x.key_down(XK_Control_L);
  p.gif_start = now_ns();
  x.tap(XK_F12, 0.03);
  x.key_up(XK_Control_L);
  // With the 0.03 s tap before it, this makes about 3.03 s between the two stamps, the length that
  // the GIF's play time is compared with.
  sleep_for(3.0);
  x.key_down(XK_Control_L);
  p.gif_stop = now_ns();
  x.tap(XK_F12, 0.03);
  x.key_up(XK_Control_L);
  const bool started = run.stdout_text().find("Start animated GIF recording") != std::string::npos;
  // Once recording has started, the file gets up to 60 s to be written. Without the start message
  // there is little to wait for, so 2 s is enough.
  p.gif_file = wait_for_file(run.working_dir(), "screenrec", ".gif", started ? 60.0 : 2.0, &p.gif_path);
  sleep_for(0.3);
}

// Matches each stamped press with the frames around it. The flags for the screenshot and the GIF
// come from the files having appeared, and their figures are worked out only then.
Interactive interactive_figures(const probe::Report &r, const Presses &p, bool gif_started) {
  Interactive f;
  f.peak_rss_mib = static_cast<double>(r.maxrss_kib) / 1024.0;
  for (const probe::Frame &fr : r.frames) f.trace_seen = f.trace_seen || fr.trace_lines > 0;
  std::vector<double> latencies;
  f.presses = static_cast<int>(p.left.size());
  for (const std::uint64_t t : p.left) {
    const probe::Frame *line = nullptr;
    for (const probe::Frame &fr : r.frames) {
      // Takes the first frame whose first trace line is no earlier than the press. This also keeps
      // the unsigned subtraction below from wrapping.
      if (fr.trace_lines > 0 && fr.first_trace_ns >= t) {
        line = &fr;
        break;
      }
    }
    // A line more than 500 ms after the press is not taken as its answer, and the press stays
    // unanswered.
    if (line == nullptr || line->first_trace_ns - t > 500000000u) continue;
    ++f.answered;
    latencies.push_back(static_cast<double>(line->first_trace_ns - t) / 1e6);
    // Counts swaps that ended strictly between press and line. A press at 10 ms, a swap ending at
    // 11 ms and a line at 12 ms give one swap and a latency of 2 ms; zero means that the frame
    // already under way answered.
    int swaps = 0;
    for (const probe::Frame &fr : r.frames)
      if (fr.swap_end_ns > t && fr.swap_end_ns < line->first_trace_ns) ++swaps;
    f.latency_max_frames = std::max(f.latency_max_frames, swaps);
  }
  f.latency_median_ms = median(latencies);

  f.screenshot = p.f12_file != 0;
  if (f.screenshot) {
    // The encode may land in a later frame than the key's, or in a thread.
    const auto frames = frames_spanning(r, p.f12, p.f12_file + 100000000u);
    const auto times = frame_times_ms(frames);
    if (!times.empty()) f.f12_frame_ms = *std::max_element(times.begin(), times.end());
  }

  f.gif_started = gif_started;
  f.gif = p.gif_file != 0;
  if (f.gif) {
    const auto recording = frames_spanning(r, p.gif_start, p.gif_stop);
    const auto times = frame_times_ms(recording);
    if (times.size() > 2) {
      // Leave out the frame that starts the recording and the one that stops it.
      const std::vector<double> inner(times.begin() + 1, times.end());
      f.gif_longest_ms = *std::max_element(inner.begin(), inner.end());
      f.gif_median_ms = median(inner);
    }
    // The search runs on for 100 ms after the file was seen, so the frame in which the GIF was
    // finished is included even if its swap ended later.
    const auto stop = frames_spanning(r, p.gif_stop, p.gif_file + 100000000u);
    const auto stop_times = frame_times_ms(stop);
    if (!stop_times.empty()) f.gif_stop_frame_ms = *std::max_element(stop_times.begin(), stop_times.end());
    double heap = 0;
    for (std::size_t i = 1; i < recording.size(); ++i) heap += recording[i]->allocs;
    if (recording.size() > 1) f.gif_heap_per_frame = heap / static_cast<double>(recording.size() - 1);
    // Starts from the screenshot's press, not the recording's, so direct allocations of both
    // captures are in one sum.
    for (const probe::Frame *fr : frames_spanning(r, p.f12, p.gif_file))
      f.capture_exe_direct += fr->exe_direct;
    f.recorded_seconds = static_cast<double>(p.gif_stop - p.gif_start) / 1e9;
    f.timing = gif_timing(p.gif_path);
  }
  return f;
}

struct Sites {
  bool valid = false;
  std::size_t frames = 0;
  std::uint64_t exe_attributed = 0;
  double per_frame = NAN;
  std::vector<probe::Site> sites;
};

// Adds up the frames that the probe marked as attributed. The loop leaves out the report's last
// frame, and writing the bound as i + 1 keeps an empty report from wrapping it.
Sites attributed_sites(const probe::Report &r) {
  Sites s;
  std::uint64_t allocs = 0;
  for (std::size_t i = 0; i + 1 < r.frames.size(); ++i) {
    const probe::Frame &f = r.frames[i];
    if (!f.attributed) continue;
    ++s.frames;
    allocs += f.allocs;
    s.exe_attributed += f.exe_attributed;
  }
  // Returns with valid still false, which also avoids dividing by zero frames.
  if (s.frames == 0) return s;
  s.valid = true;
  s.per_frame = static_cast<double>(allocs) / static_cast<double>(s.frames);
  s.sites = r.sites;
  std::sort(s.sites.begin(), s.sites.end(),
            [](const probe::Site &a, const probe::Site &b) { return a.count > b.count; });
  return s;
}

std::string symbol_at(std::uint64_t pc) {
  if (pc == 0) return "-";
  char command[1200];
  // With -f, addr2line prints the function name on its first line and the source position on the
  // second; only the first is read. The address has to be one that is valid in the file, not a
  // run-time one shifted by the loader.
  std::snprintf(command, sizeof command, "addr2line -f -C -e '%s' 0x%llx", TILTBAT_BINARY,
                static_cast<unsigned long long>(pc));
  FILE *p = popen(command, "r");
  if (p == nullptr) return "?";
  char line[512] = {0};
  const bool ok = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  std::string s = ok ? line : "?";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  // Drops the parameter list to keep the table narrow: "a::b(int)" becomes "a::b".
  const std::size_t paren = s.find('(');
  return paren == std::string::npos ? s : s.substr(0, paren);
}

// Instructions of every thread over the steady frames, from a callgrind dump.
std::optional<double> callgrind_instructions(const e2e::Xvfb &x, const Options &o) {
  const std::string dir = e2e::make_temp_dir();
  const std::string out = dir + "/callgrind.out";
  const std::string script = dir + "/under-callgrind";
  {
    // The inner scope flushes and closes the script before it is run. Its exec replaces the shell
    // with valgrind, so waiting for or killing the process reaches valgrind itself.
    // Instrumentation starts switched off; the probe is given the frames to skip and to count.
    std::ofstream s(script);
    s << "#!/bin/sh\nexec valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=" << out
      << " --dump-line=no '" << TILTBAT_BINARY << "'\n";
  }
  chmod(script.c_str(), 0755);
  e2e::RunOptions opts =
      probed(dir + "/probe.txt", {"FRAMEPROBE_CALLGRIND=" + std::to_string(o.callgrind_skip) + ":" +
                                  std::to_string(o.callgrind_frames)});
  opts.program = script;
  std::optional<double> result;
  {
    e2e::GameRun run(&x, opts);
    std::string dump;
    // Waits for the numbered dump, callgrind.out.1, rather than the plain output file. The timeout
    // is long because the game runs many times slower under valgrind.
    if (wait_for_file(dir, "callgrind.out.", "1", 600.0, &dump) != 0) {
      sleep_for(1.0);  // let the dump be written out
      std::ifstream in(dump);
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
          // strtod stops after the first number on the line, the instruction total. With the
          // default 60 frames, 2,778,000,000 gives 46.3 million per frame.
          result = std::strtod(line.c_str() + line.find(':') + 1, nullptr) / o.callgrind_frames;
          break;
        }
      }
    }
    // Reached with or without a dump, so the game is ended before the directory is removed below.
    x.tap(XK_Escape, 0.05);
    if (run.wait_exit(120) < 0) run.kill_now(SIGKILL);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return result;
}

// What every run gave, before any of it is written.
struct Figures {
  std::vector<Steady> steady;  // one per plain run
  Interactive keys;            // the first plain run's presses
  Sites sites;
  std::optional<double> instructions;
  // Stays at -1 if the run without a display never ends; otherwise it holds the status from
  // wait_exit.
  int no_display_status = -1;
  std::string no_display_text;
};

// One row of the table. `met` is empty where there is no target, or
// nothing to hold against it.
struct Row {
  std::string label, reference, value, target;
  std::optional<bool> met;
};

// Runs everything one after another on a single Xvfb, so runs do not compete for the processor. A
// failed plain run gives no result at all, while a failed attribution or callgrind run only leaves
// its own part unfilled.
std::optional<Figures> measure(const Options &o) {
  Figures f;
  e2e::Xvfb x(o.width, o.height);
  const std::string work = e2e::make_temp_dir();

  // Plain runs: start-up, steady frames; the first one also presses keys.
  for (int run_index = 0; run_index < o.runs; ++run_index) {
    const std::string report = work + "/run" + std::to_string(run_index) + ".txt";
    e2e::GameRun run(&x, probed(report));
    const std::uint64_t launch = ns(run.started());
    // Waits 0.1 s past the steady window, 5.6 s after launch by default, so key presses and the
    // closing Escape fall outside the frames being averaged.
    sleep_until_ns(launch + static_cast<std::uint64_t>((o.warm_up + o.steady + 0.1) * 1e9));
    Presses presses;
    bool gif_started = false;
    if (run_index == 0) {
      press_keys(x, run, presses);
      gif_started = run.stdout_text().find("Start animated GIF recording") != std::string::npos;
    }
    const auto r = finish(x, run, report);
    // Three frames is the least that steady_figures can work with. The game's own output is
    // printed, since it is the best clue to a failed start.
    if (!r || r->frames.size() < 3) {
      std::cerr << "frame_figures: run " << run_index << " gave no probe report (did the game start?)\n"
                << run.stdout_text() << run.stderr_text();
      return std::nullopt;
    }
    f.steady.push_back(steady_figures(*r, launch, o));
    if (run_index == 0) f.keys = interactive_figures(*r, presses, gif_started);
  }

  // Who allocates in steady frames, with Left and then Right held.
  {
    const std::string report = work + "/sites.txt";
    e2e::GameRun run(&x, probed(report, {"FRAMEPROBE_ATTRIBUTE=1500:4500"}));
    const std::uint64_t launch = ns(run.started());
    // Left is held from 2.0 to about 2.5 s after launch and Right from 3.0 to about 3.5 s. Waiting
    // for fixed times keeps one delay from pushing the later steps back.
    sleep_until_ns(launch + 2000000000u);
    x.key_down(XK_Left);
    sleep_for(0.5);
    x.key_up(XK_Left);
    sleep_until_ns(launch + 3000000000u);
    x.key_down(XK_Right);
    sleep_for(0.5);
    x.key_up(XK_Right);
    sleep_until_ns(launch + 4700000000u);
    if (const auto r = finish(x, run, report)) f.sites = attributed_sites(*r);
  }

  if (o.callgrind) f.instructions = callgrind_instructions(x, o);

  {
    e2e::RunOptions opts;
    opts.with_display = false;
    // Runs without the probe and without an Xvfb; only its exit status and error text are of
    // interest.
    e2e::GameRun run(nullptr, opts);
    f.no_display_status = run.wait_exit(20);
    f.no_display_text = run.stderr_text();
    while (!f.no_display_text.empty() && f.no_display_text.back() == '\n') f.no_display_text.pop_back();
  }
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return f;
}

// One figure of every plain run.
template <typename Field>
std::vector<double> per_run(const Figures &f, Field field) {
  std::vector<double> out;
  for (const Steady &s : f.steady) out.push_back(static_cast<double>(s.*field));
  return out;
}

std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Turns the figures into text and verdicts. Targets are held against the median over the runs, so
// 95 / 98 / 110 ms meets a limit of 100. A NaN compares false and therefore shows as missed, not
// as blank.
std::vector<Row> rows(const Figures &f, const Options &o) {
  const Interactive &keys = f.keys;
  const auto startup = per_run(f, &Steady::startup_ms), fps = per_run(f, &Steady::fps),
             cpu = per_run(f, &Steady::cpu_ms), rss = per_run(f, &Steady::rss_mib),
             heap = per_run(f, &Steady::heap_per_frame);
  std::uint64_t exe_direct = 0;
  std::uint32_t heap_max = 0;
  for (const Steady &s : f.steady) {
    exe_direct += s.exe_direct;
    heap_max = std::max(heap_max, s.heap_max);
  }
  // Taken from the first run, because that is the run in which F12 was pressed.
  const double median_frame = f.steady.empty() ? NAN : f.steady.front().median_frame_ms;

  std::vector<Row> out;
  out.push_back({"launch to the end of the first drawn frame", "131 / 144 / 170 ms",
                 join(sorted(startup), "%.0f") + " ms", "≤ 100 ms", median(startup) <= 100.0});
  out.push_back({"frames per second, steady state", "397 / 415 / 471", join(sorted(fps), "%.0f"), "≥ 415",
                 median(fps) >= 415.0});
  // The CPU totals are sorted but user and sys stay in run order, so the three lists do not pair
  // up by position.
  out.push_back({"CPU (user + sys) per frame, steady state", "16.5 / 18.0 / 19.7 ms",
                 join(sorted(cpu), "%.1f") + " ms (user " + join(per_run(f, &Steady::user_ms), "%.1f", ", ") +
                     "; sys " + join(per_run(f, &Steady::sys_ms), "%.1f", ", ") + ")",
                 "≤ 18.0 ms", median(cpu) <= 18.0});
  Row instructions{"instructions per frame, all threads (callgrind, " + std::to_string(o.callgrind_frames) +
                       " steady frames)",
                   "46.3 M",
                   o.callgrind ? "failed" : "not measured (--no-callgrind)",
                   "≤ 46.3 M",
                   {}};
  if (f.instructions) {
    instructions.value = fmt("%.1f", *f.instructions / 1e6) + " M";
    instructions.met = *f.instructions <= 46.3e6;
  }
  out.push_back(instructions);
  out.push_back({"peak RSS, to the end of the steady window", "105 MiB", join(sorted(rss), "%.0f") + " MiB",
                 "≤ 105 MiB", median(rss) <= 105.0});
  out.push_back({"peak RSS of a whole run with the key presses, an F12 screenshot and a GIF recording",
                 "–",
                 fmt("%.0f", keys.peak_rss_mib) + " MiB",
                 "–",
                 {}});
  // Both the median run's average and the single worst frame of all the runs must stay within the
  // limit.
  out.push_back({"heap calls (malloc family) per steady frame, whole process", "32",
                 join(heap, "%.1f") + " (at most " + std::to_string(heap_max) + " in one frame)", "≤ 32",
                 median(heap) <= 32.0 && heap_max <= 32});
  Row own_heap{
      "… of them made by the game or the layer", "0", "not attributed (probe report missing)", "0", {}};
  if (f.sites.valid) {
    own_heap.value = std::to_string(f.sites.exe_attributed) + " in " + std::to_string(f.sites.frames) +
                     " attributed frames with Left and Right held; " + std::to_string(exe_direct) +
                     " direct calls in " + std::to_string(o.runs) + " plain runs";
    // Two independent counts must both be zero: attributed calls from the run with held keys, and
    // direct calls from the plain runs.
    own_heap.met = f.sites.exe_attributed == 0 && exe_direct == 0;
  }
  out.push_back(own_heap);

  Row latency{"Left pressed to the first trace line",
              "within the next frame (1.8 ms median)",
              "no trace line written",
              "within the next frame",
              {}};
  if (keys.trace_seen) {
    latency.value = "at most " + std::to_string(keys.latency_max_frames) + " swap(s) between the press and " +
                    "the line (" + fmt("%.1f", keys.latency_median_ms) + " ms median, " +
                    std::to_string(keys.answered) + " of " + std::to_string(keys.presses) +
                    " presses answered)";
    // Every press has to be answered. Without that test, the -1 left when none were would pass the
    // limit of one swap.
    latency.met = keys.answered == keys.presses && keys.latency_max_frames <= 1;
  }
  out.push_back(latency);
  Row f12{"the frame that handles F12",
          "193 ms, against a 2.8 ms median frame",
          "no screenshot written",
          "≤ 30 ms",
          {}};
  if (keys.screenshot) {
    f12.value =
        fmt("%.1f", keys.f12_frame_ms) + " ms, against a " + fmt("%.1f", median_frame) + " ms median frame";
    f12.met = keys.f12_frame_ms <= 30.0;
  }
  out.push_back(f12);
  Row gif{"longest frame while recording a GIF",
          "44 ms, against a 3.5 ms median",
          keys.gif_started ? "failed: recording started, no GIF written" : "no recording started",
          "≤ 2 × the median",
          {}};
  if (keys.gif) {
    gif.value = fmt("%.1f", keys.gif_longest_ms) + " ms, against a " + fmt("%.1f", keys.gif_median_ms) +
                " ms median (the frame that ends it: " + fmt("%.1f", keys.gif_stop_frame_ms) + " ms)";
    // The limit moves with the run's own median: at 3.5 ms, the longest frame may take 7.0 ms.
    gif.met = keys.gif_longest_ms <= 2 * keys.gif_median_ms;
  }
  out.push_back(gif);
  // The same figure with nothing captured: what scheduling alone does to the longest frame.
  out.push_back({"longest steady frame with no capture, for comparison",
                 "–",
                 join(per_run(f, &Steady::longest_frame_ms), "%.1f") + " ms, against a " +
                     join(per_run(f, &Steady::median_frame_ms), "%.1f") + " ms median",
                 "–",
                 {}});
  if (keys.gif) {
    out.push_back({"heap calls while capturing",
                   "–",
                   fmt("%.1f", keys.gif_heap_per_frame) + " per frame while a GIF records (whole process); " +
                       std::to_string(keys.capture_exe_direct) +
                       " made straight from the game or the layer from the F12 press to the saved GIF",
                   "–",
                   {}});
  }
  Row play{"GIF play time for the time recorded",
           "4.4 s for 3.03 s (1.45 × too long)",
           keys.gif ? "GIF not readable" : "no GIF written",
           "as recorded",
           {}};
  if (keys.gif && keys.timing.valid) {
    const double ratio = keys.timing.play_seconds / keys.recorded_seconds;
    play.value = fmt("%.2f", keys.timing.play_seconds) + " s for " + fmt("%.2f", keys.recorded_seconds) +
                 " s (" + fmt("%.2f", ratio) + " ×, " + std::to_string(keys.timing.images) + " images)";
    // Playing 3.3 s for 3.03 s recorded is a ratio of 1.09 and passes; 4.4 s is 1.452 and just
    // fails.
    play.met = std::fabs(ratio - 1.0) < 0.45;
  }
  out.push_back(play);
  const int status = f.no_display_status;
  // A status above 128 is read as 128 plus the signal number, so 139 means signal 11. An ordinary
  // exit with an error code passes; a signal, or -1 for a run that did not end in time, does not.
  out.push_back({"no display", "SIGSEGV",
                 status > 128 ? "killed by signal " + std::to_string(status - 128)
                              : "exit status " + std::to_string(status) +
                                    (f.no_display_text.empty() ? "" : ": “" + f.no_display_text + "”"),
                 "no crash", status >= 0 && status < 128});
  return out;
}

void print(const Figures &f, const Options &o) {
  std::cout << "Screen " << o.width << " × " << o.height << " on Xvfb; " << o.runs << " runs; steady window "
            << o.warm_up << " s to " << o.warm_up + o.steady << " s after launch.\n\n";
  std::cout << "| figure | raylib 5.0 (reference) | Tiltbat | target | |\n|---|---|---|---|---|\n";
  for (const Row &r : rows(f, o)) {
    // The outer test asks whether there is a verdict, the inner one what it is. Rows without a
    // verdict get an empty cell.
    const char *mark = !r.met ? "" : *r.met ? "met" : "**missed**";
    std::cout << "| " << r.label << " | " << r.reference << " | " << r.value << " | " << r.target << " | "
              << mark << " |\n";
  }

  std::cout
      << "\nWhere the time goes, per run: the executable loaded and started "
      << join(per_run(f, &Steady::loaded_ms), "%.0f", ", ") << " ms after launch; window creation "
      << "(ending with GLFW's own black frame) done at " << join(per_run(f, &Steady::window_ms), "%.0f", ", ")
      << " ms; first drawn frame at " << join(per_run(f, &Steady::startup_ms), "%.0f", ", ")
      << " ms. In steady frames the median frame takes "
      << join(per_run(f, &Steady::median_frame_ms), "%.1f", ", ") << " ms, of which "
      << join(per_run(f, &Steady::median_swap_ms), "%.1f", ", ")
      << " ms inside glXSwapBuffers (the rasteriser finishing the frame and the copy to the X server).\n";

  const Sites &sites = f.sites;
  if (sites.valid) {
    std::cout << "\nHeap calls per steady frame by caller (" << sites.frames
              << " frames attributed, Left and Right held for part of them; " << fmt("%.1f", sites.per_frame)
              << " per frame in all):\n\n"
              << "| per frame | made by | called from the executable through | at |\n|---|---|---|---|\n";
    for (const probe::Site &s : sites.sites) {
      // attributed_sites sets valid only when frames is above zero, so this can divide. Rates that
      // would round to 0.00 are shown as "< 0.01" beside the raw count: 1 call in 600 frames is
      // 0.0017.
      const double per_frame = static_cast<double>(s.count) / static_cast<double>(sites.frames);
      std::cout << "| " << (per_frame < 0.005 ? "< 0.01" : fmt("%.2f", per_frame)) << " (" << s.count
                << " in all)"
                << " | " << s.caller << " | " << s.via << " | " << symbol_at(s.exe_pc) << " |\n";
    }
  }
}

}  // namespace

// Returns 2 for an unknown option and 1 when a plain run gave no usable report. Missed targets
// still return 0, so a script has to read the table to notice them.
int main(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the following argument by advancing i. A missing or non-numeric value reads as 0;
    // for --runs that is raised to 1, so the first run with its key presses is still made.
    const auto next = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
    if (a == "--width") o.width = static_cast<int>(next());
    else if (a == "--height") o.height = static_cast<int>(next());
    else if (a == "--steady") o.steady = next();
    else if (a == "--runs") o.runs = std::max(1, static_cast<int>(next()));
    else if (a == "--no-callgrind") o.callgrind = false;
    else {
      std::cerr
          << "usage: frame_figures [--width W] [--height H] [--steady SECONDS] [--runs N] [--no-callgrind]\n";
      return 2;
    }
  }
  const std::optional<Figures> figures = measure(o);
  if (!figures) return 1;
  print(*figures, o);
  return 0;
}
