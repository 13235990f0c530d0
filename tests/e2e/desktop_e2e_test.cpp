// The real game under a real X window manager (openbox): the full-screen
// window as the manager sees it, minimising and restoring, focus taken by
// another window, the manager's close request and a video mode change; and
// the window as the layer creates it, on a bare server.
// GoogleTest comes before Xlib, whose macros (None, Bool) would clash.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_names.h"
#include "harness.h"
#include "needs.h"
#include "scene.h"

using namespace e2e;

namespace {

// The 32-bit items of a window property (Xlib hands them out as longs).
std::vector<unsigned long> property(Display *d, Window w, const char *name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const auto *longs = reinterpret_cast<const unsigned long *>(data);
      items.assign(longs, longs + count);
    }
    XFree(data);
  }
  return items;
}

bool has_atom(Display *d, Window w, const char *name, const char *atom) {
  const std::vector<unsigned long> atoms = property(d, w, name);
  return std::find(atoms.begin(), atoms.end(), XInternAtom(d, atom, False)) != atoms.end();
}

constexpr unsigned long kIconicState = 3;

bool iconic(Display *d, Window w) {
  const std::vector<unsigned long> state = property(d, w, "WM_STATE");
  return !state.empty() && state[0] == kIconicState &&
         has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
}

bool shown(Display *d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable && !iconic(d, w);
}

struct Geometry {
  int x, y, width, height;
};

Geometry geometry_on_root(Display *d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return Geometry{x, y, a.width, a.height};
}

// An EWMH request to the window manager about `w`.
void ask_window_manager(Display *d, Window w, const char *type, long a, long b = 0, long c = 0) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = a;
  e.xclient.data.l[1] = b;
  e.xclient.data.l[2] = c;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
}

// Source 2: a pager or task bar, which the manager obeys at once.
void activate(Display *d, Window w) { ask_window_manager(d, w, "_NET_ACTIVE_WINDOW", 2, CurrentTime); }

Window focused(Display *d) {
  Window w = 0;
  int revert = 0;
  XGetInputFocus(d, &w, &revert);
  return w;
}

// Processor time (user + system) in clock ticks, from /proc.
long cpu_ticks(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// A desktop's window manager as Debian packages it, started the way a
// session starts it.
struct Desk {
  const char *name;
  std::vector<std::string> command;  // the first word is looked up on PATH
  bool session_bus;                  // under a D-Bus session of its own
  std::vector<std::string> env;      // extra NAME=value entries
  // Files put in its home first: a path under the home, and the text.
  std::vector<std::pair<std::string, std::string>> files;
};

void PrintTo(const Desk &d, std::ostream *os) { *os << d.name; }

const Desk kOpenbox{"openbox", {"openbox", "--sm-disable"}, false, {}, {}};

// Why `desk` cannot run here, or "" when it can.
std::string missing(const Desk &desk) {
  if (find_program(desk.command[0]).empty()) return desk.command[0] + " is not installed";
  if (desk.session_bus && find_program("dbus-run-session").empty())
    return "dbus-run-session is not installed (package dbus-daemon)";
  return "";
}

// A window manager on the given server, with a home of its own, ready once
// it has announced itself on the root window; stopped on destruction, with
// what it started (fluxbox now and then stays after SIGTERM).
class WindowManager {
 public:
  WindowManager(const Xvfb &x, const Desk &desk) {
    const std::string &home = wm_.home();
    for (const auto &[path, text] : desk.files) {
      const std::filesystem::path file = home + "/" + path;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << text;
    }
    const std::string runtime = home + "/runtime";
    mkdir(runtime.c_str(), 0700);
    support::Spawn spawn;
    if (desk.session_bus) spawn.argv = {"dbus-run-session", "--"};
    spawn.argv.insert(spawn.argv.end(), desk.command.begin(), desk.command.end());
    spawn.env = {"DISPLAY=" + x.name(), "XDG_CONFIG_HOME=" + home + "/config",
                 "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                 "XDG_RUNTIME_DIR=" + runtime};
    spawn.env.insert(spawn.env.end(), desk.env.begin(), desk.env.end());
    spawn.unset = {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
    spawn.log = home + "/log";
    spawn.own_group = true;
    Display *d = x.display();
    ready_ = wm_.start(spawn) &&
             wait_until(
                 [&] { return !property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty(); }, 30);
  }
  bool ready() const { return ready_; }
  std::string log() const { return read_file(wm_.home() + "/log"); }

 private:
  support::HelperProcess wm_{"wm"};
  bool ready_ = false;
};

// A small ordinary window of the test's own, managed by the window manager.
class OtherWindow {
 public:
  explicit OtherWindow(Display *d) : d_(d) {
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xffffff);
    XStoreName(d, window_, "other");
    XMapWindow(d, window_);
    XSync(d, False);
  }
  ~OtherWindow() {
    XDestroyWindow(d_, window_);
    XSync(d_, False);
  }
  OtherWindow(const OtherWindow &) = delete;
  OtherWindow &operator=(const OtherWindow &) = delete;
  Window window() const { return window_; }

 private:
  Display *d_;
  Window window_;
};

// The game, with the frame marks, under a window manager on a server of
// its own, shown and focused.
class GameUnderDesk {
 protected:
  // Fails (or skips) the test when the manager or the game does not come
  // up, its first frame within `timeout` seconds and the focus within
  // `focus_timeout` more.
  void start(const Desk &desk, RunOptions o, double timeout, double focus_timeout) {
    const std::string why = missing(desk);
    if (!why.empty()) E2E_MISSING(why);
    wm = std::make_unique<WindowManager>(x, desk);
    ASSERT_TRUE(wm->ready()) << desk.name << " did not take over the screen\n" << wm->log();
    o.env.push_back(std::string("LD_PRELOAD=") + FRAME_MARKS);
    run = std::make_unique<GameRun>(&x, o);
    ASSERT_TRUE(run->wait_for_first_frame(timeout)) << run->stdout_text() << run->stderr_text();
    d = x.display();
    game = run->window();
    ASSERT_TRUE(wait_until([&] { return shown(d, game) && focused(d) == game; }, focus_timeout))
        << "the game's window was not shown and focused: " << (shown(d, game) ? "shown" : "not shown")
        << (iconic(d, game) ? ", minimised" : "") << ", the focus on " << focused(d) << " (the game " << game
        << ")\n"
        << run->stdout_text() << wm->log();
  }
  int swaps() const { return count_lines(run->stdout_text(), "@swap"); }
  // Full screen at the origin at the server's size.
  void expect_full_screen() const {
    EXPECT_TRUE(has_atom(d, game, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"));
    const Geometry g = geometry_on_root(d, game);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 720);
  }

  Xvfb x{1280, 720};
  std::unique_ptr<WindowManager> wm;
  std::unique_ptr<GameRun> run;
  Display *d = nullptr;
  Window game = 0;
};

class UnderOpenbox : public ::testing::Test, public GameUnderDesk {
 protected:
  void SetUp() override { start(kOpenbox, options(), 20, 10); }
  virtual RunOptions options() { return RunOptions{}; }
  pid_t game_pid() const {
    const std::vector<unsigned long> pid = property(d, game, "_NET_WM_PID");
    return pid.empty() ? -1 : static_cast<pid_t>(pid[0]);
  }
};

TEST_F(UnderOpenbox, FullScreenUndecoratedOnTopWithFixedSize) {
  expect_full_screen();

  // No frame: the manager reports none, and the window asked for none
  // (Motif hints: flags has decorations, decorations 0).
  EXPECT_EQ(property(d, game, "_NET_FRAME_EXTENTS"), (std::vector<unsigned long>{0, 0, 0, 0}));
  const std::vector<unsigned long> motif = property(d, game, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  EXPECT_TRUE(motif[0] & 2) << "decorations field not set";
  EXPECT_EQ(motif[2], 0u);

  // Not resizable, and held at its size: minimum = maximum = the screen.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_NE(XGetWMNormalHints(d, game, &hints, &supplied), 0);
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, 1280);
  EXPECT_EQ(hints.max_width, 1280);
  EXPECT_EQ(hints.min_height, 720);
  EXPECT_EQ(hints.max_height, 720);

  // On top of everything, covering the whole screen: the picture is the
  // game's alone, corner to corner.
  const Image img = x.grab();
  const Fit fit = fit_scene(img);
  EXPECT_LT(fit.mismatch, 0.001) << "rotation " << fit.rotation;
  EXPECT_EQ(img.at(0, 0), kRaywhite);
  EXPECT_EQ(img.at(1279, 719), kRaywhite);
}

// A game whose renderer takes tens of milliseconds a frame, so that a key
// pressed as soon as the window is back lands within its first frames.
class SlowFramesUnderOpenbox : public UnderOpenbox {
  RunOptions options() override {
    RunOptions o;
    o.env.push_back("GALLIUM_DRIVER=softpipe");
    return o;
  }
};

// The trace line in the second frame after a restore, and the paddle's
// place before it; found only when Left was down by then.
struct AfterRestore {
  bool found = false;
  double before = 400.0, line = 0.0;
};

AfterRestore after_restore(const std::string &out, std::size_t restored_at) {
  AfterRestore r;
  int swaps_after = 0;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string l = out.substr(start, end - start);
    const bool after = start >= restored_at;
    if (l == "@swap" && after) ++swaps_after;
    if (l.empty() || l[0] != '[') continue;
    const double x = std::strtod(l.c_str() + 1, nullptr);
    if (after && swaps_after == 1) {
      r.found = true;
      r.line = x;
      return r;
    }
    r.before = x;
  }
  return r;
}

TEST_F(SlowFramesUnderOpenbox, MinimisedItWaitsIdleThenResumesWithThePauseInOneFrame) {
  const pid_t pid = game_pid();
  ASSERT_GT(pid, 0);
  constexpr double kPause = 1.5;
  bool conclusive = false;
  // A key press races the game's first frame after the restore; a cycle in
  // which it came too late says nothing and is done again.
  for (int cycle = 0; cycle < 4 && !conclusive && !HasFailure(); ++cycle) {
    const auto asked = Clock::now();
    XIconifyWindow(d, game, DefaultScreen(d));
    XSync(d, False);
    ASSERT_TRUE(wait_until([&] { return iconic(d, game); }, 10)) << "not minimised";
    const auto hidden = Clock::now();
    sleep_for(0.3);  // a frame under way may still end

    const int swaps_before = swaps();
    const long cpu_before = cpu_ticks(pid);
    sleep_for(kPause - 0.3);
    const int swaps_hidden = swaps() - swaps_before;
    const long cpu_hidden = cpu_ticks(pid) - cpu_before;
    EXPECT_EQ(swaps_hidden, 0) << "frames drawn while minimised";
    // A game that kept drawing or polled would use most of a core: about
    // 120 ticks in that time.
    EXPECT_LE(cpu_hidden, 10) << "processor time while minimised";

    const std::size_t restored_at = run->stdout_text().size();
    const auto restore = Clock::now();
    activate(d, game);
    ASSERT_TRUE(wait_until([&] { return focused(d) == game; }, 10)) << "not given back the focus";
    x.key_down(XK_Left);
    const auto pressed = Clock::now();
    ASSERT_TRUE(wait_until([&] { return swaps() > swaps_before + 20; }, 20)) << "drawing did not resume";
    x.key_up(XK_Left);
    EXPECT_TRUE(shown(d, game));

    const AfterRestore r = after_restore(run->stdout_text(), restored_at);
    if (!r.found) continue;
    conclusive = true;
    // That frame's time runs from the last frame before the wait to the
    // first after it, so it covers the whole pause.
    const double step = (r.before - r.line) / 100.0;
    EXPECT_GE(step, seconds(hidden, restore) - 0.3);
    EXPECT_LE(step, seconds(asked, pressed) + 0.3);
  }
  EXPECT_TRUE(conclusive) << "Left never reached the game within two frames of a restore";
}

// The wait of a minimised window gives way to a signal that asks to close:
// the game ends by it as it would on screen.
TEST_F(UnderOpenbox, ASignalEndsTheGameWhileMinimised) {
  XIconifyWindow(d, game, DefaultScreen(d));
  XSync(d, False);
  ASSERT_TRUE(wait_until([&] { return iconic(d, game); }, 10)) << "not minimised";
  sleep_for(0.3);
  const int hidden_swaps = swaps();
  kill(run->pid(), SIGTERM);
  EXPECT_EQ(run->wait_exit(5), 128 + SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(run->wait_status()) && WTERMSIG(run->wait_status()) == SIGTERM);
  EXPECT_EQ(swaps(), hidden_swaps) << "frames drawn on the way out";
  EXPECT_NE(run->stdout_text().find("INFO: Window closed successfully"), std::string::npos);
}

// Each desktop's window manager, as a new user gets it from Debian. The X
// session of GNOME's mutter and KDE's KWin run their managers under a D-Bus
// session; so do xfwm4 (its settings) and metacity.
std::vector<Desk> desks() {
  return {
      kOpenbox,
      Desk{"icewm", {"icewm"}, false, {}, {}},
      Desk{"xfwm4", {"xfwm4", "--sm-client-disable"}, true, {}, {}},
      Desk{"metacity", {"metacity", "--sm-disable"}, true, {}, {}},
      // A plain background: Debian's default style has a wallpaper, and
      // without a program to set it fbsetbg pops up a message that takes
      // the focus. The game then starts with the focus on the root.
      Desk{"fluxbox",
           {"fluxbox"},
           false,
           {},
           {{".fluxbox/init", "session.styleFile: ~/.fluxbox/style\n"},
            {".fluxbox/style", "background: flat\nbackground.color: grey30\n"}}},
      Desk{"mutter", {"mutter", "--x11", "--sm-disable"}, true, {}, {}},
      // No crash handler: at the end of the session it would start KWin
      // again, on its own, to join the next server on the same display.
      Desk{"kwin_x11", {"kwin_x11"}, true, {"QT_QPA_PLATFORM=xcb", "KDE_DEBUG=1"}, {}},
  };
}

class OnEachDesk : public ::testing::TestWithParam<Desk>, public GameUnderDesk {
 protected:
  void SetUp() override {
    start(GetParam(), RunOptions{}, 30, 20);
    if (IsSkipped() || HasFatalFailure()) return;
    // Shown it stays: nothing the manager does while mapping it hides it.
    sleep_for(1.0);
    ASSERT_TRUE(shown(d, game) && focused(d) == game) << "the game did not stay shown and focused";
  }
  // Once the manager has `other`, the game shown and focused again:
  // managers that focus a new window have minimised the game for it.
  void focus_game_beside(const OtherWindow &other) {
    ASSERT_TRUE(wait_until([&] { return !property(d, other.window(), "WM_STATE").empty(); }, 10));
    sleep_for(0.5);
    activate(d, game);
    ASSERT_TRUE(wait_until([&] { return shown(d, game) && focused(d) == game; }, 10))
        << "not given the focus";
  }
  bool drawing() const {
    const int before = swaps();
    return wait_until([&] { return swaps() > before + 10; }, 10);
  }
  bool not_drawing() const {
    sleep_for(0.3);  // a frame under way may still end
    const int before = swaps();
    sleep_for(0.5);
    return swaps() == before;
  }
};

TEST_P(OnEachDesk, FullScreenUndecoratedAndClosedWithStatusZero) {
  expect_full_screen();
  // A manager that reports its frame reports none.
  const std::vector<unsigned long> extents = property(d, game, "_NET_FRAME_EXTENTS");
  if (!extents.empty()) {
    EXPECT_EQ(extents, (std::vector<unsigned long>{0, 0, 0, 0}));
  }
  // Nothing of the manager's on screen: the picture is the game's alone.
  const Image img = x.grab();
  const Fit fit = fit_scene(img);
  EXPECT_LT(fit.mismatch, 0.001) << "rotation " << fit.rotation;
  EXPECT_EQ(img.at(0, 0), kRaywhite);
  EXPECT_EQ(img.at(1279, 719), kRaywhite);
  if (HasFailure()) img.save_ppm(::testing::TempDir() + "/tiltbat-" + GetParam().name + ".ppm");

  ask_window_manager(d, game, "_NET_CLOSE_WINDOW", CurrentTime, 2);
  EXPECT_EQ(run->wait_exit(10), 0);
  EXPECT_EQ(run->stderr_text(), "");
}

// Another window takes the focus, as Alt+Tab or a click elsewhere gives it;
// the task bar brings the game back; the task bar's Close ends it minimised.
TEST_P(OnEachDesk, FocusLossMinimisesRestoreResumesAndCloseWhileMinimisedEnds) {
  OtherWindow other(d);
  ASSERT_TRUE(wait_until([&] { return !property(d, other.window(), "WM_STATE").empty(); }, 10));
  activate(d, other.window());
  ASSERT_TRUE(wait_until([&] { return focused(d) == other.window(); }, 10))
      << "the other window got no focus";
  ASSERT_TRUE(wait_until([&] { return iconic(d, game); }, 10)) << "the game stayed on screen";
  EXPECT_TRUE(not_drawing()) << "frames drawn while minimised";

  activate(d, game);
  ASSERT_TRUE(wait_until([&] { return shown(d, game); }, 10)) << "not restored";
  EXPECT_TRUE(drawing()) << "drawing did not resume";

  XIconifyWindow(d, game, DefaultScreen(d));
  XSync(d, False);
  ASSERT_TRUE(wait_until([&] { return iconic(d, game); }, 10)) << "not minimised";
  EXPECT_TRUE(not_drawing()) << "frames drawn while minimised";
  ask_window_manager(d, game, "_NET_CLOSE_WINDOW", CurrentTime, 2);
  EXPECT_EQ(run->wait_exit(10), 0) << "the close waited for a restore";
  EXPECT_EQ(run->stderr_text(), "");
}

// The keys the game heard, as GLFW named them, in order.
std::string keys_heard(const std::string &out) {
  std::string keys;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("@key ", 0) == 0) keys += l.substr(5) + "; ";
  return keys.empty() ? "none" : keys;
}

// The player's own way away: Alt+Tab, each manager's default binding, to
// the window used before.
TEST_P(OnEachDesk, AltTabToAnotherWindowMinimises) {
  OtherWindow other(d);
  ASSERT_NO_FATAL_FAILURE(focus_game_beside(other));
  ASSERT_TRUE(drawing());
  // A manager still setting up its key bindings (mutter, KWin, on a busy
  // machine) may miss the first ones.
  for (int attempt = 0; attempt < 6 && focused(d) != other.window(); ++attempt) {
    x.key_down(XK_Alt_L);
    sleep_for(0.2);
    x.tap(XK_Tab);
    sleep_for(0.2);
    x.key_up(XK_Alt_L);
    wait_until([&] { return focused(d) == other.window(); }, 3);
  }
  // Alt and Tab both reaching the game means no manager had bound them.
  ASSERT_EQ(focused(d), other.window())
      << "Alt+Tab did not switch windows; the game (" << game << ") heard the keys "
      << keys_heard(run->stdout_text()) << "\nThe manager's log:\n"
      << wm->log();
  EXPECT_TRUE(wait_until([&] { return iconic(d, game); }, 10)) << "the game stayed on screen";
  EXPECT_TRUE(not_drawing()) << "frames drawn while minimised";
}

// The focus put on no window (as a manager parks it on the root or on a
// window of its own) leaves the game on screen; given from there to another
// window, with no event for the game, it minimises the game all the same.
// KWin now and then gives the focus straight back when a client parks it,
// so it has no row here.
class OnDeskThatLeavesTheFocus : public OnEachDesk {};

TEST_P(OnDeskThatLeavesTheFocus, FocusParkedOnNoWindowLeavesTheGameUntilAnotherWindowHasIt) {
  OtherWindow other(d);
  ASSERT_NO_FATAL_FAILURE(focus_game_beside(other));
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(wait_until([&] { return focused(d) != game; }, 10));
  sleep_for(0.5);
  EXPECT_TRUE(shown(d, game)) << "minimised with the focus on " << focused(d) << " (the game " << game
                              << ", the other window " << other.window() << ")\n"
                              << wm->log();
  EXPECT_TRUE(drawing()) << "drawing stopped";

  activate(d, other.window());
  ASSERT_TRUE(wait_until([&] { return focused(d) == other.window(); }, 10))
      << "the other window got no focus";
  EXPECT_TRUE(wait_until([&] { return iconic(d, game); }, 10)) << "the game stayed on screen";
}

INSTANTIATE_TEST_SUITE_P(Desktop, OnEachDesk, ::testing::ValuesIn(desks()), ByName());

std::vector<Desk> desks_that_leave_the_focus() {
  std::vector<Desk> list = desks();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const Desk &d) { return std::string(d.name) == "kwin_x11"; }),
             list.end());
  return list;
}

INSTANTIATE_TEST_SUITE_P(Desktop, OnDeskThatLeavesTheFocus, ::testing::ValuesIn(desks_that_leave_the_focus()),
                         ByName());

// GNOME on Wayland, Debian's default desktop, as the X11 build meets it:
// headless mutter run as nobody (Wayland compositors refuse root) with its
// Xwayland, on which the game is an ordinary X client. mutter is the X
// window manager there too.
class MutterXwayland {
 public:
  MutterXwayland() {
    const std::string &home = mutter_.home();
    const std::string runtime = home + "/runtime";
    mkdir(runtime.c_str(), 0700);
    if (geteuid() == 0 &&
        (chown(home.c_str(), 65534, 65534) != 0 || chown(runtime.c_str(), 65534, 65534) != 0))
      return;
    env_file_ = runtime + "/session-env";
    support::Spawn spawn;
    // The session's first client writes out where its X server is.
    spawn.argv = {"dbus-run-session",
                  "--",
                  "mutter",
                  "--wayland",
                  "--headless",
                  "--virtual-monitor",
                  "1280x720",
                  "--",
                  "sh",
                  "-c",
                  "env > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 1000000",
                  env_file_};
    spawn.env = {"XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + home + "/config",
                 "XDG_CACHE_HOME=" + home + "/cache"};
    spawn.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
    spawn.log = home + "/log";
    spawn.as_nobody = true;
    spawn.own_group = true;
    if (!mutter_.start(spawn) || !wait_until([&] { return !read_file(env_file_).empty(); }, 30)) return;
    std::istringstream env(read_file(env_file_));
    for (std::string l; std::getline(env, l);) {
      if (l.rfind("DISPLAY=", 0) == 0) display_ = l.substr(8);
      if (l.rfind("XAUTHORITY=", 0) == 0) xauthority_ = l.substr(11);
    }
  }
  // Killed, mutter leaves the lock files and sockets of its X displays
  // behind: those of the compositor's user whose holder is gone go too.
  ~MutterXwayland() {
    mutter_.end_all();
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator("/tmp", ignored)) {
      const std::string name = entry.path().filename();
      struct stat st {};
      if (name.rfind(".X", 0) != 0 || name.size() < 8 || name.substr(name.size() - 5) != "-lock" ||
          stat(entry.path().c_str(), &st) != 0 || st.st_uid != 65534)
        continue;
      // Its Xwayland ends a moment after mutter.
      const pid_t holder = static_cast<pid_t>(std::atol(read_file(entry.path()).c_str()));
      if (holder > 0 && !wait_until([&] { return kill(holder, 0) != 0 && errno == ESRCH; }, 3, 0.05))
        continue;
      std::remove(entry.path().c_str());
      std::remove(("/tmp/.X11-unix/X" + name.substr(2, name.size() - 7)).c_str());
    }
  }
  MutterXwayland(const MutterXwayland &) = delete;
  MutterXwayland &operator=(const MutterXwayland &) = delete;
  const std::string &display() const { return display_; }  // "" when it did not start
  const std::string &xauthority() const { return xauthority_; }
  std::string log() const { return read_file(mutter_.home() + "/log"); }

 private:
  support::HelperProcess mutter_{"mutter"};
  std::string env_file_, display_, xauthority_;
};

class OnMutterXwayland : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *program : {"mutter", "Xwayland", "dbus-run-session"})
      if (find_program(program).empty()) E2E_MISSING(std::string(program) + " is not installed");
    mutter = std::make_unique<MutterXwayland>();
    ASSERT_NE(mutter->display(), "") << "mutter did not start its Xwayland\n" << mutter->log();
    // The game, a child of this process, finds the server's key here too.
    setenv("XAUTHORITY", mutter->xauthority().c_str(), 1);
    x = std::make_unique<Xvfb>(mutter->display(), 1280, 720);
    d = x->display();
    ASSERT_TRUE(wait_until(
        [&] { return !property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty(); }, 20));
    // Xwayland refuses to read the pixels of a window not shown; Xlib's
    // default handler would end the test on that.
    previous_handler = XSetErrorHandler(ignore_errors);
    RunOptions o;
    o.env.push_back(std::string("LD_PRELOAD=") + FRAME_MARKS);
    run = std::make_unique<GameRun>(x.get(), o);
    ASSERT_TRUE(wait_until(
        [&] {
          game = x->find_window("Tiltbat");
          return game != 0 && swaps() > 2;
        },
        30))
        << run->stdout_text() << run->stderr_text();
  }
  void TearDown() override {
    if (previous_handler != nullptr) XSetErrorHandler(previous_handler);
  }
  static int ignore_errors(Display *, XErrorEvent *) { return 0; }
  int swaps() const { return count_lines(run->stdout_text(), "@swap"); }

  int (*previous_handler)(Display *, XErrorEvent *) = nullptr;

  std::unique_ptr<MutterXwayland> mutter;
  std::unique_ptr<Xvfb> x;
  std::unique_ptr<GameRun> run;
  Display *d = nullptr;
  Window game = 0;
};

TEST_F(OnMutterXwayland, ShownAtStartThenFocusLossRestoreAndClose) {
  // mutter focuses the first X client's window as it maps it, which hands
  // the game a focus-out; the game must not go away for it.
  ASSERT_TRUE(wait_until([&] { return shown(d, game) && focused(d) == game; }, 20))
      << "not shown and focused";
  sleep_for(1.5);
  ASSERT_TRUE(shown(d, game)) << "the game minimised itself at start";
  EXPECT_EQ(focused(d), game);
  const Image img = grab_window(d, game, 1280, 720);
  ASSERT_EQ(img.width, 1280) << "no picture";
  EXPECT_LT(fit_scene(img).mismatch, 0.001);
  if (HasFailure()) img.save_ppm(::testing::TempDir() + "/tiltbat-mutter-xwayland.ppm");
  // The keyboard is the game's: XTest keys reach it through Xwayland.
  x->key_down(XK_Left);
  EXPECT_TRUE(wait_for_output(*run, "\n[", 5, 10)) << "Left did not reach the game";
  x->key_up(XK_Left);

  OtherWindow other(d);
  ASSERT_TRUE(wait_until([&] { return !property(d, other.window(), "WM_STATE").empty(); }, 10));
  activate(d, other.window());
  ASSERT_TRUE(wait_until([&] { return iconic(d, game); }, 10)) << "the game stayed on screen";
  sleep_for(0.3);
  const int hidden = swaps();
  sleep_for(0.5);
  EXPECT_EQ(swaps(), hidden) << "frames drawn while minimised";

  activate(d, game);
  ASSERT_TRUE(wait_until([&] { return shown(d, game); }, 10)) << "not restored";
  const int restored = swaps();
  EXPECT_TRUE(wait_until([&] { return swaps() > restored + 10; }, 10)) << "drawing did not resume";

  ask_window_manager(d, game, "_NET_CLOSE_WINDOW", CurrentTime, 2);
  EXPECT_EQ(run->wait_exit(10), 0);
  EXPECT_EQ(run->stderr_text(), "");
}

// The rotation that makes the model closest to the image, over `range`.
Fit best_fit(const Image &img, SceneModel model, double lo, double hi) {
  Fit best{NAN, 1.0};
  for (double r = lo; r <= hi; r += 0.02) {
    model.rotation = r;
    const double m = mismatch(img, model, 4);
    if (m < best.mismatch) best = Fit{r, m};
  }
  return best;
}

int xrandr(const Xvfb &x, const std::string &args) {
  const std::string command = "DISPLAY=" + x.name() + " xrandr " + args + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST_F(UnderOpenbox, VideoModeChangeKeepsTheWindowAndTheFieldInPlace) {
  if (find_program("xrandr").empty()) E2E_MISSING("xrandr is not installed");
  ASSERT_EQ(xrandr(x, "--newmode 1024x576 0 1024 0 0 0 576 0 0 0"), 0);
  ASSERT_EQ(xrandr(x, "--addmode screen 1024x576"), 0);
  ASSERT_EQ(xrandr(x, "--output screen --mode 1024x576"), 0);
  const auto desktop_width = [&] {
    const std::vector<unsigned long> size = property(d, DefaultRootWindow(d), "_NET_DESKTOP_GEOMETRY");
    return size.empty() ? 0ul : size[0];
  };
  ASSERT_TRUE(wait_until([&] { return desktop_width() == 1024; }, 10))
      << "the window manager did not see the new mode";
  sleep_for(0.5);  // the manager would refit its windows now

  const Geometry g = geometry_on_root(d, game);
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, 1280);
  EXPECT_EQ(g.height, 720);

  // What is on the smaller screen is the top-left of the start-up picture:
  // the field centred on 1280 x 720.
  const auto grabbed = Clock::now();
  const Image img = grab_root(d, 1024, 576);
  ASSERT_EQ(img.width, 1024);
  const double lo = seconds(run->first_frame_seen(), grabbed) - 0.5;
  const double hi = seconds(run->started(), Clock::now()) + 0.1;
  const Fit start_up = best_fit(img, SceneModel{1280, 720, 0}, lo, hi);
  EXPECT_LT(start_up.mismatch, 0.002) << "rotation " << start_up.rotation;
  if (HasFailure()) img.save_ppm(::testing::TempDir() + "/tiltbat-mode-change.ppm");
  EXPECT_TRUE(run->running());
}

// What a program on the layer reported about each loop iteration.
struct Iteration {
  std::string dt;  // the frame time, exactly, as a hexadecimal float
  double dt_value;
  double since_init;  // seconds from InitWindow's return to this GetFrameTime
  int resized, width, height;
};

std::vector<Iteration> iterations(const std::string &out) {
  std::vector<Iteration> list;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) {
    char dt[64] = {};
    Iteration it{};
    if (std::sscanf(l.c_str(), "iteration dt=%63s since_init=%lf resized=%d screen=%dx%d", dt, &it.since_init,
                    &it.resized, &it.width, &it.height) == 5) {
      it.dt = dt;
      it.dt_value = std::strtod(dt, nullptr);
      list.push_back(it);
    }
  }
  return list;
}

class WindowCreation : public ::testing::Test {
 protected:
  Xvfb x{1280, 720};
};

TEST_F(WindowCreation, GameRequestsVsyncAfterClearingTheInterval) {
  RunOptions o;
  o.env.push_back(std::string("LD_PRELOAD=") + FRAME_MARKS);
  GameRun run(&x, o);
  ASSERT_TRUE(run.wait_for_first_frame()) << run.stdout_text() << run.stderr_text();
  x.tap(XK_Escape);
  ASSERT_EQ(run.wait_exit(10), 0);
  // Every interval set before the first frame, in order: the last is 1.
  std::vector<std::string> intervals;
  std::istringstream in(run.stdout_text());
  std::string l;
  while (std::getline(in, l) && l != "@swap")
    if (l.rfind("@interval ", 0) == 0) intervals.push_back(l);
  EXPECT_EQ(intervals, (std::vector<std::string>{"@interval 0", "@interval 1"}));
}

TEST_F(WindowCreation, FirstFrameTimeIsZeroAndTheSecondSpansOnlyTheFirstFrame) {
  RunOptions o;
  o.program = WINDOW_PROBE;
  GameRun run(&x, o);
  ASSERT_TRUE(wait_until([&] { return iterations(run.stdout_text()).size() >= 3; }, 20))
      << run.stdout_text() << run.stderr_text();
  x.tap(XK_Escape);
  ASSERT_EQ(run.wait_exit(10), 0);
  const std::vector<Iteration> its = iterations(run.stdout_text());
  ASSERT_GE(its.size(), 3u);
  EXPECT_EQ(its[0].dt, "0x0p+0");
  EXPECT_GT(its[1].dt_value, 0.0);
  EXPECT_LE(its[1].dt_value, its[1].since_init);
}

TEST_F(WindowCreation, ResizedForExactlyOneIterationAfterARealResize) {
  RunOptions o;
  o.program = WINDOW_PROBE;
  GameRun run(&x, o);
  Window w = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        w = x.find_window("Tiltbat");
        return w != 0 && iterations(run.stdout_text()).size() >= 20;
      },
      20))
      << run.stdout_text() << run.stderr_text();
  XResizeWindow(x.display(), w, 800, 600);
  XSync(x.display(), False);
  const std::size_t before = iterations(run.stdout_text()).size();
  ASSERT_TRUE(wait_until([&] { return iterations(run.stdout_text()).size() > before + 20; }, 20));
  x.tap(XK_Escape);
  ASSERT_EQ(run.wait_exit(10), 0);

  const std::vector<Iteration> its = iterations(run.stdout_text());
  std::vector<std::size_t> raised;
  for (std::size_t i = 0; i < its.size(); ++i) {
    if (its[i].resized) raised.push_back(i);
    // A full-screen window keeps its screen size through a resize.
    EXPECT_EQ(its[i].width, 1280);
    EXPECT_EQ(its[i].height, 720);
  }
  ASSERT_EQ(raised.size(), 1u) << "iterations with the flag raised";
  EXPECT_GE(raised[0], 20u);
  EXPECT_LT(raised[0] + 1, its.size());
}

}  // namespace
