// What the Wayland sessions of the desktops that are worked over D-Bus
// (GNOME's mutter, KDE's KWin) share: a home of the compositor's user with
// its own session bus, and the small clients of the tests' own, run as that
// user, that reach the compositor's interfaces.
#ifndef TILTBAT_E2E_WAYLAND_DBUS_H
#define TILTBAT_E2E_WAYLAND_DBUS_H

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// A fresh directory owned by the compositor's user (nobody when the test
// runs as root, since compositors refuse root): its home, with a private
// runtime directory in it. Removed on destruction.
class DesktopHome {
 public:
  DesktopHome();
  ~DesktopHome();
  DesktopHome(const DesktopHome &) = delete;
  DesktopHome &operator=(const DesktopHome &) = delete;

  // False when the directories could not be made the user's.
  bool ok() const { return ok_; }
  const std::string &dir() const { return dir_; }
  const std::string &runtime() const { return runtime_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  // Copies an executable into the home, owned by the user; its path, or ""
  // on failure. A copy has no file capabilities and sits where the user
  // can reach it, wherever the build tree is.
  std::string install(const std::string &program, const std::string &name) const;
  // Writes a file into the home (folders made as needed), readable by the
  // user; its path, or "" on failure.
  std::string write(const std::string &name, const std::string &text) const;
  // Waits until the runtime directory holds the socket `name`.
  bool wait_for_socket(const std::string &name, double timeout_seconds) const;

 private:
  std::string dir_, runtime_;
  uid_t uid_;
  gid_t gid_;
  bool ok_ = false;
};

// Starts `argv` as the home's user with exactly `env`, standard input from
// `in_fd` (else /dev/null) and standard output to `out_fd` (else `log`);
// standard error goes to `log`. Returns its pid, or -1.
pid_t spawn_as(const DesktopHome &home, const std::vector<std::string> &argv,
               const std::vector<std::string> &env, const std::string &log, int in_fd = -1, int out_fd = -1);

// Runs `argv` to its end as spawn_as does; its exit status, or -1 when it
// did not end within `timeout_seconds` (it is killed then).
int run_as(const DesktopHome &home, const std::vector<std::string> &argv, const std::vector<std::string> &env,
           const std::string &log, double timeout_seconds = 30);

// Ends a process by `signal` and reaps it; `*pid` becomes -1. Nothing for
// a pid <= 0.
void end_process(pid_t *pid, int signal);

// A D-Bus session bus of its own for the home's user, at
// unix:path=<runtime>/bus; stopped on destruction.
class SessionBus {
 public:
  // Empty when it is up, else why not.
  std::string start(const DesktopHome &home);
  ~SessionBus() { stop_process(pid_); }
  std::string address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A client driven through a pipe, one command a line, that writes "ready"
// once set up and "ok" after each command done: it ends when its input
// closes, on destruction.
class LineClient {
 public:
  LineClient() = default;
  ~LineClient() { stop(); }
  LineClient(const LineClient &) = delete;
  LineClient &operator=(const LineClient &) = delete;

  // Starts it and waits for "ready"; false when that did not come (why is
  // in `log`).
  bool start(const DesktopHome &home, const std::vector<std::string> &argv,
             const std::vector<std::string> &env, const std::string &log);
  // Sends one command; true once the client said "ok".
  bool command(const std::string &line);
  void stop();

 private:
  bool reply_is(const char *expected);

  pid_t pid_ = -1;
  FILE *to_ = nullptr;
  int from_ = -1;
  std::string pending_;
};

// A binary PPM (P6, maximum 255); an empty image when unreadable.
Image read_ppm(const std::string &path);

// The last lines of a log, to say why something did not start.
std::string log_tail(const std::string &path);

}  // namespace e2e

#endif
