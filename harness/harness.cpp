/*
 * Runs an X server and the game as child processes, sends the server synthetic keys, and reads
 * back pixels, output files and exit status. A test makes an Xvfb first and hands its address to a
 * GameRun, which keeps the pointer to look for the window and the first frame, so the server
 * object must stay alive that long. Waits with a timeout poll in short sleeps against a deadline.
 * Set-up trouble in the test process is thrown as std::runtime_error, while in a forked child it
 * shows as an exit code from 124 to 127.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace e2e {

namespace {

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what); }

int ignore_x_error(Display *, XErrorEvent *) { return 0; }

std::vector<std::string> environment_for(const std::string &display, const RunOptions &o) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    // The "=" is part of the comparison, so a variable whose name merely begins with DISPLAY is
    // kept.
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  if (o.with_display) env.push_back("DISPLAY=" + display);
  env.insert(env.end(), o.env.begin(), o.env.end());
  return env;
}

}  // namespace

void sleep_for(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

bool wait_until(const std::function<bool()> &done, double timeout_seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (Clock::now() < deadline) {
    if (done()) return true;
    sleep_for(0.002);
  }
  // One last look after the deadline: the condition may have come true during the final sleep, and
  // a timeout of 0 still gets one check.
  return done();
}

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void Image::save_ppm(const std::string &path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  // The pixels go out as raw bytes, so Rgb must stay exactly three bytes, in the order red, green,
  // blue.
  out.write(reinterpret_cast<const char *>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 3));
}

void stop_process(pid_t pid) {
  // To kill(), 0 and negative numbers mean process groups, and -1 means every process it may
  // signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> directory_entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines_with(const std::string &text, const std::string &part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

int count_lines(const std::string &text, const std::string &line) {
  int n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tiltbat-e2e-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  // Readable and enterable by the unprivileged user some tests run as.
  chmod(pattern.c_str(), 0755);
  return pattern;
}

// Lets the server choose a free display itself: -displayfd makes it write the number and a newline
// to the pipe once it is ready, so "99\n" becomes the name ":99".
Xvfb::Xvfb(int width, int height, const std::vector<std::string> &options) : width_(width), height_(height) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> words = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                      screen, "-nolisten",  "tcp", "-noreset"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's copy of the writing end closed, a server that dies early gives end of file
  // at once instead of a 30 second wait.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    // Waits in slices of 100 ms, so that the deadline is checked even when the server stays
    // silent.
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) fail("Xvfb did not report a display number");
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) fail("cannot connect to Xvfb on " + name_);
}

Xvfb::Xvfb(const std::string &name, int width, int height) : name_(name), width_(width), height_(height) {
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) fail("cannot connect to the X server on " + name_);
}

Xvfb::~Xvfb() {
  // A paused server would never answer the goodbye.
  resume_server();
  if (display_ != nullptr) XCloseDisplay(display_);
  // Also needs the resume above: a stopped process does not act on SIGTERM until it is continued,
  // and the wait here has no timeout.
  stop_process(pid_);
}

Image grab_root(Display *display, int width, int height) {
  return grab_window(display, DefaultRootWindow(display), width, height);
}

Image grab_window(Display *display, Window window, int width, int height) {
  XImage *xi = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                         AllPlanes, ZPixmap);
  Image img;
  if (xi == nullptr) return img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The shifts expect 0xRRGGBB pixels, as on a 24-bit TrueColor screen: 0xff8000 splits into
      // 255, 128 and 0.
      const unsigned long v = XGetPixel(xi, x, y);
      img.pixels[static_cast<std::size_t>(y) * width + x] =
          Rgb{static_cast<std::uint8_t>((v >> 16) & 0xff), static_cast<std::uint8_t>((v >> 8) & 0xff),
              static_cast<std::uint8_t>(v & 0xff)};
    }
  }
  XDestroyImage(xi);
  return img;
}

Image Xvfb::grab() const {
  Image img = grab_root(display_, width_, height_);
  if (img.pixels.empty()) fail("XGetImage failed");
  return img;
}

Rgb Xvfb::pixel(int x, int y) const {
  XImage *img = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  if (img == nullptr) fail("XGetImage failed");
  const unsigned long v = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return Rgb{static_cast<std::uint8_t>((v >> 16) & 0xff), static_cast<std::uint8_t>((v >> 8) & 0xff),
             static_cast<std::uint8_t>(v & 0xff)};
}

// XTest wants a keycode, not a keysym. XSync returns only when the server has handled the press,
// so a sleep that follows counts from there. The key stays down until key_up.
void Xvfb::key_down(unsigned long keysym) const {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, CurrentTime);
  XSync(display_, False);
}

void Xvfb::key_up(unsigned long keysym) const {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), False, CurrentTime);
  XSync(display_, False);
}

void Xvfb::tap(unsigned long keysym, double hold_seconds) const {
  key_down(keysym);
  sleep_for(hold_seconds);
  key_up(keysym);
}

double Xvfb::hold(std::initializer_list<unsigned long> keysyms, double seconds) const {
  const auto press = [&](bool down) {
    for (unsigned long k : keysyms)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, k), down, CurrentTime);
    XSync(display_, False);
  };
  const auto t0 = Clock::now();
  press(true);
  sleep_for(seconds);
  press(false);
  // Returns the measured time, round trips to the server included, since the sleep may overrun.
  // The parameter hides the function of the same name, hence the qualifier.
  return e2e::seconds(t0, Clock::now());
}

// Looks only at direct children of the root window and wants the exact title; 0 means not found.
Window Xvfb::find_window(const std::string &title) const {
  Window root_return, parent;
  Window *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count) == 0)
    return 0;
  // A window may be destroyed between the listing and the query (the game's
  // start-up makes and drops windows); it is not the one looked for, and
  // Xlib's default handler would end the test on the BadWindow.
  XSync(display_, False);
  // The handler is shared by the whole process. The XSync before the swap lets errors of earlier
  // requests reach the old handler, and the one after the loop collects those of the queries
  // before it is put back.
  int (*const previous)(Display *, XErrorEvent *) = XSetErrorHandler(ignore_x_error);
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char *name = nullptr;
    if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (children != nullptr) XFree(children);
  return found;
}

// Sends the message a window manager sends when the user clicks the close button. Nothing here
// waits for the game to react.
void Xvfb::request_close(Window window) const {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &e);
  XSync(display_, False);
}

void Xvfb::kill_server() {
  // Our own connection goes first: Xlib would end this process on it.
  if (display_ != nullptr) XCloseDisplay(display_);
  display_ = nullptr;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Together with the null display_, this leaves the destructor nothing to close or stop.
  pid_ = -1;
}

// While the server is stopped, any Xlib call that waits for an answer blocks, those of this class
// included, until resume_server.
void Xvfb::pause_server() const {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void Xvfb::resume_server() const {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

GameRun::GameRun(const Xvfb *server, RunOptions o) : server_(server) {
  dir_ = o.working_dir.empty() ? make_temp_dir() : o.working_dir;
  if (o.working_dir.empty()) owned_dirs_.push_back(dir_);
  // The logs get a directory of their own, so that the working directory holds only what the game
  // or the caller puts there. A directory given by the caller is not in owned_dirs_ and stays.
  const std::string logs = make_temp_dir();
  owned_dirs_.push_back(logs);
  stdout_path_ = o.stdout_path.empty() ? logs + "/stdout.txt" : o.stdout_path;
  stderr_path_ = logs + "/stderr.txt";
  const std::string program = o.program.empty() ? TILTBAT_BINARY : o.program;
  std::vector<std::string> env = environment_for(server != nullptr ? server->name() : "", o);

  started_ = Clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // A broken pipe takes its default action in the game, whatever this
    // process does with it.
    signal(SIGPIPE, SIG_DFL);
    // The output files are opened before the change of directory and of user: relative paths count
    // from the test's own directory, and the descriptors stay usable once the game runs as nobody.
    const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (err != 2) close(err);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (null != 0) close(null);
    // Standard output last, so that a closed one stays closed.
    if (o.stdout_fd >= 0) {
      dup2(o.stdout_fd, 1);
    } else if (stdout_path_ == "-closed") {
      close(1);
    } else {
      const int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      if (out != 1) close(out);
    }
    if (chdir(dir_.c_str()) != 0) _exit(126);
    if (o.unprivileged) {
      const gid_t nogroup = 65534;
      const uid_t nobody = 65534;
      // The order matters: after setuid the process would no longer have the right to change its
      // groups.
      if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(125);
    }
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (o.max_open_files > 0) {
      // Only the standard three then, whatever this process holds open.
      closefrom(3);
      // Comes after closefrom because lowering the limit closes nothing by itself. Hard and soft
      // limit are equal, so an ordinary process cannot raise it again; 16 leaves the game 13
      // descriptors beside the standard three.
      const rlimit limit{static_cast<rlim_t>(o.max_open_files), static_cast<rlim_t>(o.max_open_files)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(124);
    }
    std::vector<std::string> words = o.launcher;
    words.push_back(program);
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // execve does not search PATH, and the directory has already changed, so a relative first word
    // would be looked up from dir_.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

GameRun::~GameRun() {
  if (running()) kill_now(SIGKILL);
  std::error_code ignored;
  // Runs once the game is gone, so it cannot write here any more; the error_code keeps a failed
  // removal from throwing out of the destructor.
  for (const auto &d : owned_dirs_) std::filesystem::remove_all(d, ignored);
}

// Asks without blocking, and also reaps: the call that finds the game ended stores its status,
// because waitpid reports it only once.
bool GameRun::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) ended(status);
  // Forgetting the pid keeps later calls from signalling an unrelated process that was given the
  // same number.
  pid_ = -1;
  return false;
}

void GameRun::ended(int status) {
  wait_status_ = status;
  // Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Blocks until the game has ended, without a timeout, so the signal must be one that ends it.
void GameRun::kill_now(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  ended(status);
  pid_ = -1;
}

bool GameRun::wait_for_first_frame(double timeout_seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (Clock::now() < deadline && running()) {
    if (window_ == 0) window_ = server_->find_window("Tiltbat");
    // The camera puts the middle of the field at the screen centre, so this pixel is red at any
    // rotation once the field is drawn. The server pointer must not be null here.
    if (window_ != 0 && server_->pixel(server_->width() / 2, server_->height() / 2) == kRed) {
      first_frame_ = Clock::now();
      return true;
    }
    sleep_for(0.002);
  }
  return false;
}

// A timeout leaves the game running. Once it has ended, further calls return the stored status
// again.
int GameRun::wait_exit(double timeout_seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (Clock::now() < deadline) {
    if (!running()) return status_;
    sleep_for(0.005);
  }
  return -1;
}

// Reads the whole file anew each time, so output still sitting in the game's buffers does not
// show.
std::string GameRun::stdout_text() const { return read_file(stdout_path_); }

std::string GameRun::stderr_text() const { return read_file(stderr_path_); }

bool wait_for_output(const GameRun &run, const std::string &text, int count, double timeout_seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (Clock::now() < deadline) {
    const std::string out = run.stdout_text();
    int found = 0;
    // The search resumes one character further on, so overlapping matches count: "aa" is found
    // twice in "aaa".
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
    if (found >= count) return true;
    sleep_for(0.01);
  }
  return false;
}

// Control goes down first and comes up last, with pauses between, so that it is already held when
// F12 arrives.
void hold_control_and_tap_f12(const Xvfb &x) {
  x.key_down(XK_Control_L);
  sleep_for(0.1);
  x.tap(XK_F12);
  sleep_for(0.05);
  x.key_up(XK_Control_L);
}

}  // namespace e2e
