// The real game ended in every way but Escape, on a real X server: by a
// signal, by the server going away, by SIGKILL in the middle of a write, by
// a file size limit; started with its standard descriptors closed; and on a
// file system without unnamed files, hard links or RENAME_NOREPLACE. Each
// capture it leaves is read back with a real decoder, and the working
// directory holds nothing else, hidden entries included.
// GoogleTest comes before Xlib, whose macros (None, Bool) would clash.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "case_names.h"
#include "harness.h"
#include "image_files.h"
#include "scene.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// A script that starts the game after `setup` (shell commands), for what
// only a shell does to a process: limits, closed descriptors.
std::string game_script(const std::string &dir, const std::string &setup) {
  const std::string path = dir + "/run-game";
  std::ofstream(path) << "#!/bin/sh\n" << setup << "\nexec " << TILTBAT_BINARY << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The signals a thread blocks, from its status file under /proc.
unsigned long long blocked(const std::string &thread_dir) {
  std::istringstream status(read_file(thread_dir + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

std::string threads_of(pid_t pid) { return "/proc/" + std::to_string(pid) + "/task/"; }

// The signal mask of each of the process's threads but its first.
std::vector<unsigned long long> other_threads_blocked(pid_t pid) {
  std::vector<unsigned long long> masks;
  for (const std::string &task : directory_entries(threads_of(pid))) {
    if (task != std::to_string(pid)) masks.push_back(blocked(threads_of(pid) + task));
  }
  return masks;
}

unsigned long long bit(int signal) { return 1ull << (signal - 1); }

const unsigned long long kEndingBits = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);

// The signals the process's first thread blocks.
unsigned long long first_thread_blocked(pid_t pid) { return blocked("/proc/" + std::to_string(pid)); }

// Ended by the signal itself, as the shell's kill would end it; exit(128 +
// signal) looks the same in wait_exit's number but not here.
::testing::AssertionResult killed_by(const GameRun &run, int signal) {
  const int status = run.wait_status();
  if (WIFSIGNALED(status) && WTERMSIG(status) == signal) return ::testing::AssertionSuccess();
  if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "killed by signal " << WTERMSIG(status);
  if (WIFEXITED(status)) return ::testing::AssertionFailure() << "exited with " << WEXITSTATUS(status);
  return ::testing::AssertionFailure() << "not ended";
}

class Endings : public GameOnServer {
 protected:
  void start_recording() {
    hold_control_and_tap_f12(x);
    ASSERT_TRUE(wait_for_output(*run, "INFO: SYSTEM: Start animated GIF recording: screenrec001.gif\n"))
        << run->stdout_text();
  }
};

struct SignalCase {
  const char *name;
  int signal;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class SignalDuringRecording : public Endings, public ::testing::WithParamInterface<SignalCase> {};

// A logout (SIGTERM, then SIGHUP) or Ctrl+C in the terminal: the recording
// is saved as Escape would save it, then the process ends by that signal,
// which only the game's own thread takes.
TEST_P(SignalDuringRecording, SavesTheGifThenEndsByTheSignal) {
  const int signal = GetParam().signal;
  start();
  start_recording();
  sleep_for(1.0);
  const std::vector<unsigned long long> masks = other_threads_blocked(run->pid());
  EXPECT_FALSE(masks.empty());
  for (const unsigned long long mask : masks) EXPECT_EQ(mask & kEndingBits, kEndingBits) << std::hex << mask;
  EXPECT_EQ(first_thread_blocked(run->pid()) & kEndingBits, 0u);
  kill(run->pid(), signal);
  EXPECT_EQ(run->wait_exit(), 128 + signal);
  EXPECT_TRUE(killed_by(*run, signal));

  expect_saved_before_the_window_closed("screenrec001.gif");
  const images::Gif gif = images::read_gif(path("screenrec001.gif"));
  ASSERT_EQ(images::fault(gif), "");
  EXPECT_GE(total_delay(gif), 80);
  EXPECT_LT(fit_scene(to_image(gif.frames.front())).mismatch, 0.001);
  EXPECT_EQ(directory_entries(run->working_dir()), std::vector<std::string>{"screenrec001.gif"});
}

INSTANTIATE_TEST_SUITE_P(Endings, SignalDuringRecording,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"HangUp", SIGHUP}),
                         ByName());

// The X server goes away: no capture needs it any more, so the recording
// (with the frames taken so far) and the screenshot whose pixels were read
// are saved, and the game says why it ends.
TEST_F(Endings, LostXServerStillSavesTheCaptures) {
  start();
  start_recording();
  sleep_for(1.0);
  // Held for many frames, so that its pixels have been read; the worker may
  // still be encoding them when the server goes.
  x.tap(XK_F12, 0.3);
  const std::string display = x.name();
  x.kill_server();
  EXPECT_EQ(run->wait_exit(), 1);

  EXPECT_EQ(run->stderr_text(), "Tiltbat: the connection to the X server " + display + " was lost\n");
  const std::string out = run->stdout_text();
  const std::size_t lost = out.find("WARNING: PLATFORM: Lost the connection to the display " + display);
  const std::size_t saved =
      out.find("INFO: FILEIO: [" + path("screenrec001.gif") + "] File saved successfully\n");
  EXPECT_NE(saved, std::string::npos) << out;
  EXPECT_LT(lost, saved) << out;
  EXPECT_NE(out.find("INFO: SYSTEM: Finish animated GIF recording\n"), std::string::npos) << out;
  // The same lines as at any other end, once each.
  for (const char *line :
       {"INFO: FILEIO: [%s] File saved successfully", "INFO: FILEIO: [%s] Image exported successfully",
        "INFO: SYSTEM: [%s] Screenshot taken successfully"}) {
    std::string expected = line;
    expected.replace(expected.find("%s"), 2, path("screenshot001.png"));
    EXPECT_EQ(count_lines(out, expected), 1) << expected << "\n" << out;
  }
  EXPECT_EQ(directory_entries(run->working_dir()),
            (std::vector<std::string>{"screenrec001.gif", "screenshot001.png"}));
  const images::Gif gif = images::read_gif(path("screenrec001.gif"));
  ASSERT_EQ(images::fault(gif), "");
  EXPECT_GE(gif.frames.size(), 5u);
  EXPECT_GE(total_delay(gif), 80);
  const images::Png png = images::read_png(path("screenshot001.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_LT(fit_scene(to_image(png.picture)).mismatch, 0.001);
}

struct StartUpCase {
  const char *name;
  bool making_the_window;  // the server stops once the window is being made
  int signal;
};

void PrintTo(const StartUpCase &c, std::ostream *os) { *os << c.name; }

class SignalDuringStartUp : public ::testing::TestWithParam<StartUpCase> {};

// The server stops answering before the game has connected, or while the
// game makes its window (the GL driver's threads start there, with the
// ending signals blocked on the game's thread): a signal still ends the
// game at once, by that signal, and nothing is left behind.
TEST_P(SignalDuringStartUp, EndsTheGameByThatSignal) {
  const StartUpCase &c = GetParam();
  Xvfb x(640, 480);
  bool caught = false;
  // The window may be made before the server stops; that run proves nothing.
  for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
    if (!c.making_the_window) x.pause_server();
    GameRun run(&x);
    if (c.making_the_window) {
      ASSERT_TRUE(wait_until(
          [&] { return run.stdout_text().find("Closest fullscreen videomode") != std::string::npos; }, 20))
          << run.stdout_text();
      x.pause_server();
    }
    sleep_for(0.3);
    caught = !c.making_the_window || (first_thread_blocked(run.pid()) & kEndingBits) == kEndingBits;
    if (caught) {
      ASSERT_TRUE(run.running());
      kill(run.pid(), c.signal);
      EXPECT_NE(run.wait_exit(10), -1) << "the signal was held off";
      EXPECT_TRUE(killed_by(run, c.signal));
      EXPECT_TRUE(directory_entries(run.working_dir()).empty());
    }
    x.resume_server();
  }
  EXPECT_TRUE(caught) << "the server never stopped while the window was being made";
}

INSTANTIATE_TEST_SUITE_P(Endings, SignalDuringStartUp,
                         ::testing::Values(StartUpCase{"TermBeforeTheServerAnswers", false, SIGTERM},
                                           StartUpCase{"TermWhileTheWindowIsMade", true, SIGTERM},
                                           StartUpCase{"InterruptWhileTheWindowIsMade", true, SIGINT}),
                         ByName());

// The reader of standard output goes away during a recording: the next
// trace line meets the broken pipe; the recording and the screenshot asked
// for with it are saved, then the game ends by SIGPIPE.
TEST(EndingsPipe, ReaderGoneSavesTheCapturesThenEndsByBrokenPipe) {
  Xvfb x(1280, 720);
  PipedRun piped(&x);
  GameRun &run = piped.game();
  ASSERT_TRUE(run.wait_for_first_frame()) << run.stderr_text();
  hold_control_and_tap_f12(x);
  std::string out;
  ASSERT_TRUE(piped.read_until(out, "Start animated GIF recording: screenrec001.gif\n")) << out;
  sleep_for(1.0);
  piped.close_reader();
  ASSERT_TRUE(run.running());
  x.hold({XK_F12, XK_Left}, 0.3);
  EXPECT_NE(run.wait_exit(20), -1);
  EXPECT_TRUE(killed_by(run, SIGPIPE));
  EXPECT_EQ(run.stderr_text(), "");

  const std::string dir = run.working_dir();
  EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"screenrec001.gif", "screenshot001.png"}));
  const images::Gif gif = images::read_gif(dir + "/screenrec001.gif");
  ASSERT_EQ(images::fault(gif), "");
  EXPECT_GE(total_delay(gif), 80);
  const images::Png png = images::read_png(dir + "/screenshot001.png");
  ASSERT_TRUE(png.ok);
  EXPECT_LT(fit_scene(to_image(png.picture)).mismatch, 0.001);
}

// F12 and Escape in one poll: the frame on screen is saved before the
// window closes, not read from a window that is gone.
TEST_F(Endings, F12AndEscapeTogetherSaveTheFrameOnScreen) {
  start();
  sleep_for(0.3);
  x.hold({XK_F12, XK_Escape}, 0.2);
  EXPECT_EQ(run->wait_exit(), 0);
  EXPECT_EQ(directory_entries(run->working_dir()), std::vector<std::string>{"screenshot000.png"});
  const images::Png png = images::read_png(path("screenshot000.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_LT(fit_scene(to_image(png.picture)).mismatch, 0.001);
  EXPECT_EQ(count_lines(run->stdout_text(),
                        "INFO: SYSTEM: [" + path("screenshot000.png") + "] Screenshot taken successfully"),
            1)
      << run->stdout_text();
}

// Started by nohup: the hang-up it ignores does not end the game; the
// other signals still do, by themselves.
TEST_F(Endings, HangUpIgnoredAtStartStaysIgnored) {
  const support::TempDir scripts_made("e2e", 0755);
  const std::string &scripts = scripts_made.path();
  RunOptions o;
  o.program = game_script(scripts, "trap '' HUP");
  start(o);
  kill(run->pid(), SIGHUP);
  sleep_for(0.5);
  ASSERT_TRUE(run->running());
  EXPECT_LT(fit_scene(x.grab()).mismatch, 0.001);
  kill(run->pid(), SIGTERM);
  EXPECT_NE(run->wait_exit(), -1);
  EXPECT_TRUE(killed_by(*run, SIGTERM));
}

// As few descriptors as raylib needs: with the standard three, the X
// connection and GLFW's own, one is left, and each capture takes just that.
TEST_F(Endings, CapturesNeedOneDescriptorEach) {
  const support::TempDir scripts_made("e2e", 0755);
  const std::string &scripts = scripts_made.path();
  RunOptions o;
  o.program = game_script(scripts, "exec 3>&- 4>&- 5>&- 6>&- 7>&-\nulimit -n 8");
  start(o);
  x.tap(XK_F12);
  ASSERT_TRUE(wait_for_output(*run, "Screenshot taken successfully")) << run->stdout_text();
  hold_control_and_tap_f12(x);
  ASSERT_TRUE(wait_for_output(*run, "Start animated GIF recording: screenrec002.gif")) << run->stdout_text();
  sleep_for(0.5);
  hold_control_and_tap_f12(x);
  ASSERT_TRUE(wait_for_output(*run, "Finish animated GIF recording")) << run->stdout_text();
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);
  const std::string out = run->stdout_text();
  EXPECT_EQ(
      lines_with(out, "File saved successfully"),
      (std::vector<std::string>{"INFO: FILEIO: [" + path("screenshot000.png") + "] File saved successfully",
                                "INFO: FILEIO: [" + path("screenrec002.gif") + "] File saved successfully"}))
      << out;
  EXPECT_EQ(directory_entries(run->working_dir()),
            (std::vector<std::string>{"screenrec002.gif", "screenshot000.png"}));
  EXPECT_TRUE(images::read_gif(path("screenrec002.gif")).ok);
}

// A write to the X socket meets a broken pipe before any read has seen the
// server go: that SIGPIPE only asks to close, and Xlib's handler of the
// broken connection then ends the game as a lost server does, the
// recording saved and logged, one line on standard error, status 1.
TEST_F(Endings, BrokenPipeOnTheXSocketEndsAsALostServer) {
  RunOptions o;
  o.env.push_back(std::string("LD_PRELOAD=") + BROKEN_X_SOCKET);
  start(o);
  start_recording();
  sleep_for(0.5);
  kill(run->pid(), SIGUSR1);
  EXPECT_EQ(run->wait_exit(), 1);
  EXPECT_TRUE(WIFEXITED(run->wait_status()));
  EXPECT_EQ(run->stderr_text(), "Tiltbat: the connection to the X server " + x.name() + " was lost\n");
  const std::string out = run->stdout_text();
  const std::size_t lost = out.find("WARNING: PLATFORM: Lost the connection to the display " + x.name());
  const std::size_t saved =
      out.find("INFO: FILEIO: [" + path("screenrec001.gif") + "] File saved successfully\n");
  EXPECT_NE(saved, std::string::npos) << out;
  EXPECT_LT(lost, saved) << out;
  EXPECT_EQ(directory_entries(run->working_dir()), std::vector<std::string>{"screenrec001.gif"});
  const images::Gif gif = images::read_gif(path("screenrec001.gif"));
  ASSERT_EQ(images::fault(gif), "");
}

// Threads that something starts while the window system and the window
// are set up, without blocking signals themselves, still never take the
// ending signals: the game's thread blocks them over that set-up.
TEST_F(Endings, ThreadsStartedWithTheWindowBlockTheEndingSignals) {
  RunOptions o;
  o.env.push_back(std::string("LD_PRELOAD=") + WINDOW_THREAD);
  start(o);
  int found = 0;
  for (const std::string &task : directory_entries(threads_of(run->pid()))) {
    const std::string thread = threads_of(run->pid()) + task;
    if (read_file(thread + "/comm") != "window-thread\n") continue;
    ++found;
    const unsigned long long mask = blocked(thread);
    EXPECT_EQ(mask & kEndingBits, kEndingBits) << std::hex << mask;
  }
  // GLFW's helper window and the game's own.
  EXPECT_GE(found, 2);
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);
}

// Killed at any point of a screenshot's write, the game leaves either the
// complete file under its name or nothing at all: no partial file, no
// temporary one.
TEST(EndingsKilled, SigkillDuringALargeScreenshotLeavesAllOrNothing) {
  Xvfb x(3840, 2160);
  // How long an undisturbed screenshot takes, from the key to the file.
  double write_time = 0;
  {
    GameRun run(&x);
    ASSERT_TRUE(run.wait_for_first_frame()) << run.stdout_text();
    const auto pressed = Clock::now();
    x.key_down(XK_F12);
    ASSERT_TRUE(wait_for_output(run, "Screenshot taken successfully")) << run.stdout_text();
    write_time = seconds(pressed, Clock::now());
    x.key_up(XK_F12);
    run.kill_now(SIGKILL);
  }
  // Kills ever later, from the key press on, until two came after the file
  // was complete: a loaded machine writes more slowly than it measured.
  int complete = 0, none = 0;
  for (int step = 0; step <= 40 && complete < 2; ++step) {
    GameRun run(&x);
    ASSERT_TRUE(run.wait_for_first_frame()) << run.stdout_text();
    x.key_down(XK_F12);
    sleep_for(write_time * step / 8.0);
    run.kill_now(SIGKILL);
    x.key_up(XK_F12);
    const std::vector<std::string> left = directory_entries(run.working_dir());
    if (left.empty()) {
      ++none;
      continue;
    }
    ASSERT_EQ(left, std::vector<std::string>{"screenshot000.png"}) << "killed at step " << step;
    const images::Png png = images::read_png(run.working_dir() + "/screenshot000.png");
    ASSERT_TRUE(png.ok) << "killed at step " << step;
    EXPECT_EQ(png.picture.width, 3840);
    EXPECT_EQ(png.picture.height, 2160);
    ++complete;
  }
  // The kills fell before, during and after the write.
  EXPECT_GT(none, 0);
  EXPECT_GT(complete, 0);
}

// A file size limit smaller than any capture: each capture fails with the
// one warning that names the cause, leaves no file, and the game goes on.
TEST_F(Endings, FileSizeLimitIsAWarningNotAnEnd) {
  const support::TempDir scripts_made("e2e", 0755);
  const std::string &scripts = scripts_made.path();
  RunOptions o;
  o.program = game_script(scripts, "ulimit -f 8");  // 4 KiB: the log fits, no capture does
  start(o);
  x.tap(XK_F12);
  ASSERT_TRUE(wait_for_output(*run, "Screenshot could not be saved")) << run->stdout_text();
  hold_control_and_tap_f12(x);
  ASSERT_TRUE(wait_for_output(*run, "Start animated GIF recording: screenrec002.gif")) << run->stdout_text();
  sleep_for(0.5);
  hold_control_and_tap_f12(x);
  ASSERT_TRUE(wait_for_output(*run, "Finish animated GIF recording")) << run->stdout_text();
  sleep_for(0.3);
  EXPECT_LT(fit_scene(x.grab()).mismatch, 0.001);
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0) << run->stderr_text();

  std::vector<std::string> warnings;
  for (const std::string &w : lines_with(run->stdout_text(), "WARNING: ")) {
    if (w.find("Closest fullscreen videomode") == std::string::npos) warnings.push_back(w);
  }
  const std::vector<std::string> expected = {
      "WARNING: SYSTEM: [" + path("screenshot000.png") + "] Screenshot could not be saved: File too large",
      "WARNING: SYSTEM: [" + path("screenrec002.gif") +
          "] Animated GIF recording could not be saved: File too large",
  };
  EXPECT_EQ(warnings, expected) << run->stdout_text();
  EXPECT_TRUE(lines_with(run->stdout_text(), "File saved successfully").empty()) << run->stdout_text();
  EXPECT_TRUE(lines_with(run->stdout_text(), "Screenshot taken successfully").empty()) << run->stdout_text();
  EXPECT_TRUE(directory_entries(run->working_dir()).empty());
}

// Even the log on standard output may run into the limit: its writes fail,
// and the game still runs.
TEST_F(Endings, FileSizeLimitBelowTheLogIsNoEndEither) {
  const support::TempDir scripts_made("e2e", 0755);
  const std::string &scripts = scripts_made.path();
  RunOptions o;
  o.program = game_script(scripts, "ulimit -f 1");
  start(o);
  EXPECT_LT(fit_scene(x.grab()).mismatch, 0.001);
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0) << run->stderr_text();
}

struct QuickStopCase {
  const char *name;
  double gap;  // seconds between the recording's keys and Escape
};

void PrintTo(const QuickStopCase &c, std::ostream *os) { *os << c.name; }

class QuickStop : public Endings, public ::testing::WithParamInterface<QuickStopCase> {};

// Escape right after Left Control + F12, in the same poll or the next: the
// recording holds the frame that was on screen, and is a valid GIF.
TEST_P(QuickStop, RecordingStoppedAtOnceHoldsTheFrameOnScreen) {
  start();
  sleep_for(0.3);
  x.key_down(XK_Control_L);
  x.key_down(XK_F12);
  if (GetParam().gap > 0) sleep_for(GetParam().gap);
  x.key_down(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);
  x.key_up(XK_Escape);
  x.key_up(XK_F12);
  x.key_up(XK_Control_L);

  EXPECT_EQ(directory_entries(run->working_dir()), std::vector<std::string>{"screenrec001.gif"});
  const images::Gif gif = images::read_gif(path("screenrec001.gif"));
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_GE(gif.frames.size(), 1u);
  EXPECT_LT(fit_scene(to_image(gif.frames.front())).mismatch, 0.001);
  const std::string out = run->stdout_text();
  EXPECT_EQ(
      lines_with(out, "File saved successfully"),
      std::vector<std::string>{"INFO: FILEIO: [" + path("screenrec001.gif") + "] File saved successfully"})
      << out;
}

INSTANTIATE_TEST_SUITE_P(Endings, QuickStop,
                         ::testing::Values(QuickStopCase{"SamePoll", 0.0}, QuickStopCase{"NextFrames", 0.02}),
                         ByName());

struct ClosedCase {
  const char *name;
  const char *setup;
};

void PrintTo(const ClosedCase &c, std::ostream *os) { *os << c.name; }

class ClosedDescriptors : public Endings, public ::testing::WithParamInterface<ClosedCase> {};

// Mesa complains on standard error about a bad variable at start-up; with
// descriptor 2 closed that must not land in the X connection.
TEST_P(ClosedDescriptors, GameStartsDrawsAndEndsNormally) {
  const support::TempDir scripts_made("e2e", 0755);
  const std::string &scripts = scripts_made.path();
  RunOptions o;
  o.program = game_script(scripts, GetParam().setup);
  o.env.push_back("MESA_GL_VERSION_OVERRIDE=bogus");
  start(o);
  sleep_for(0.5);
  EXPECT_LT(fit_scene(x.grab()).mismatch, 0.001);
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Start, ClosedDescriptors,
                         ::testing::Values(ClosedCase{"StandardError", "exec 2>&-"},
                                           ClosedCase{"AllThree", "exec 0<&- 1>&- 2>&-"}),
                         ByName());

// On a file system that refuses unnamed files, hard links and
// RENAME_NOREPLACE, captures are still saved, beside files that were there
// and are left as they were.
TEST_F(Endings, FileSystemWithoutLinksStillSavesAndReplacesNothing) {
  const support::TempDir dir_made("e2e", 0755);
  const std::string &dir = dir_made.path();
  { std::ofstream(dir + "/screenshot000.png") << "an earlier picture"; }
  { std::ofstream(dir + "/screenrec003.gif") << "an earlier recording"; }
  RunOptions o;
  o.working_dir = dir;
  o.env.push_back(std::string("LD_PRELOAD=") + REFUSE_FS);
  o.env.push_back("TILTBAT_REFUSE=tmpfile:95,link:1,noreplace:22");
  start(o);
  x.tap(XK_F12);
  ASSERT_TRUE(wait_for_output(*run, "Screenshot taken successfully")) << run->stdout_text();
  hold_control_and_tap_f12(x);
  ASSERT_TRUE(wait_for_output(*run, "Start animated GIF recording: screenrec004.gif")) << run->stdout_text();
  sleep_for(0.5);
  hold_control_and_tap_f12(x);
  ASSERT_TRUE(wait_for_output(*run, "Finish animated GIF recording")) << run->stdout_text();
  x.tap(XK_Escape);
  EXPECT_EQ(run->wait_exit(), 0);

  EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"screenrec003.gif", "screenrec004.gif",
                                                              "screenshot000.png", "screenshot001.png"}));
  EXPECT_EQ(read_file(dir + "/screenshot000.png"), "an earlier picture");
  EXPECT_EQ(read_file(dir + "/screenrec003.gif"), "an earlier recording");
  EXPECT_TRUE(images::read_png(dir + "/screenshot001.png").ok);
  const images::Gif gif = images::read_gif(dir + "/screenrec004.gif");
  EXPECT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(lines_with(run->stdout_text(), "WARNING: SYSTEM: ["), std::vector<std::string>{});
}

}  // namespace
