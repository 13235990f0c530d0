// End-to-end harness: a private Xvfb server, the real game binary running
// on it, real key events through XTest and real pixels through XGetImage.
#ifndef TILTBAT_E2E_HARNESS_H
#define TILTBAT_E2E_HARNESS_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// Seconds between two instants.
double seconds(Clock::time_point from, Clock::time_point to);

void sleep_for(double seconds);

// Asks `done` until it holds or the time is up; returns its last answer.
bool wait_until(const std::function<bool()> &done, double timeout_seconds);

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb &o) const { return !(*this == o); }
};

constexpr Rgb kRaywhite{245, 245, 245};
constexpr Rgb kRed{230, 41, 55};
constexpr Rgb kGreen{0, 228, 48};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row from the top-left
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Writes a binary PPM, to look at a failure.
  void save_ppm(const std::string &path) const;
};

// The root window's pixels from the top-left, `width` by `height`; empty
// when the server gives none.
Image grab_root(Display *display, int width, int height);
// The same of one window (Xwayland has no pixels for its root).
Image grab_window(Display *display, Window window, int width, int height);

// An Xvfb server on a display number it picks itself; stopped on destruction.
class Xvfb {
 public:
  // `options` go on Xvfb's command line (such as "-extension", "GLX").
  Xvfb(int width, int height, const std::vector<std::string> &options = {});
  // Connects to a server that something else started (a compositor's
  // Xwayland), and leaves it running on destruction.
  Xvfb(const std::string &name, int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb &) = delete;
  Xvfb &operator=(const Xvfb &) = delete;

  const std::string &name() const { return name_; }  // ":N"
  Display *display() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }

  Image grab() const;
  Rgb pixel(int x, int y) const;
  // Holds a key down (XTest) until key_up; both reach the server at once.
  void key_down(unsigned long keysym) const;
  void key_up(unsigned long keysym) const;
  // Holds a key for the given time, long enough to span whole frames.
  void tap(unsigned long keysym, double hold_seconds = 0.15) const;
  // Holds keys for about `seconds`, pressed and released with no sync
  // between them so that the game most likely hears of them in the same
  // poll; returns how long they were held.
  double hold(std::initializer_list<unsigned long> keysyms, double seconds) const;
  // The top-level window titled `title`, or 0 when there is none yet.
  Window find_window(const std::string &title) const;
  // Asks a window to close, as a window manager does (WM_DELETE_WINDOW).
  void request_close(Window window) const;
  // Ends the server under its clients, as a crash or a logout does; the
  // calls above may not be used after it.
  void kill_server();
  // Stops the server (SIGSTOP), as a hung display is, and lets it go on;
  // only resume_server may be called in between.
  void pause_server() const;
  void resume_server() const;

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display *display_ = nullptr;
  int width_, height_;
};

struct RunOptions {
  std::string working_dir;       // default: a fresh temporary directory, removed afterwards
  bool unprivileged = false;     // run as nobody:nogroup
  bool with_display = true;      // false: DISPLAY is removed from the environment
  std::vector<std::string> env;  // extra NAME=value entries
  std::string stdout_path;       // default: <working_dir>/stdout.txt; "-closed" closes fd 1
  int stdout_fd = -1;            // when set: fd 1 is this descriptor (a pipe end), not a file
  std::string program;           // default: the built game
  int max_open_files = 0;        // when set: the game's descriptor limit (ulimit -n)
  // Runs the program through this command (an emulator such as qemu-aarch64),
  // its first word an absolute path; empty: the program itself.
  std::vector<std::string> launcher;
};

// The game running on a server; killed on destruction if still running.
class GameRun {
 public:
  GameRun(const Xvfb *server, RunOptions options = {});
  ~GameRun();
  GameRun(const GameRun &) = delete;
  GameRun &operator=(const GameRun &) = delete;

  // Waits until the window exists and shows a drawn frame (the field's red
  // at the screen centre). Returns false on timeout.
  bool wait_for_first_frame(double timeout_seconds = 20);
  // Waits for the process to end; returns its exit status, 128 + signal
  // when killed, or -1 on timeout.
  int wait_exit(double timeout_seconds = 20);
  // How it ended, as waitpid told (WIFSIGNALED, WTERMSIG); -1 while running.
  // wait_exit's number cannot tell exit(143) from death by SIGTERM.
  int wait_status() const { return wait_status_; }
  void kill_now(int signal);
  bool running();
  pid_t pid() const { return pid_; }  // -1 once it has ended

  std::string stdout_text() const;
  std::string stderr_text() const;
  const std::string &working_dir() const { return dir_; }
  Window window() const { return window_; }
  Clock::time_point started() const { return started_; }
  Clock::time_point first_frame_seen() const { return first_frame_; }

 private:
  void ended(int status);

  const Xvfb *server_;
  pid_t pid_ = -1;
  int status_ = -1;
  int wait_status_ = -1;
  std::string dir_, stdout_path_, stderr_path_;
  std::vector<std::string> owned_dirs_;  // removed when the run is destroyed
  Window window_ = 0;
  Clock::time_point started_, first_frame_;
};

// Waits until the game's output holds `text`, `count` times over.
bool wait_for_output(const GameRun &run, const std::string &text, int count = 1, double timeout_seconds = 20);

// Left Control held while F12 is tapped: starts or stops a recording.
void hold_control_and_tap_f12(const Xvfb &x);

// Ends a helper process with SIGTERM and reaps it; nothing for pid <= 0.
void stop_process(pid_t pid);

std::string read_file(const std::string &path);
std::string make_temp_dir();
// Every entry of a directory, hidden ones included, sorted.
std::vector<std::string> directory_entries(const std::string &dir);
// The lines of `text` that hold `part`.
std::vector<std::string> lines_with(const std::string &text, const std::string &part);
// How many lines of `text` are `line` exactly.
int count_lines(const std::string &text, const std::string &line);

}  // namespace e2e

#endif
