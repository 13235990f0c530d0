// What the sessions of sway and weston share: a home of the compositor's
// own, the compositor run as nobody when the test is root, and commands.
#ifndef TILTBAT_E2E_WAYLAND_COMPOSITOR_H
#define TILTBAT_E2E_WAYLAND_COMPOSITOR_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "captured_images.h"
#include "harness.h"

namespace e2e {

// A command's standard output, and whether it exited 0.
bool run_command(const std::string &command, std::string *out = nullptr);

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

// A compositor's process in a home of its user's; its output goes to
// `home/log`.
class Compositor {
 public:
  Compositor() = default;
  Compositor(const Compositor &) = delete;
  Compositor &operator=(const Compositor &) = delete;

  // Starts `argv` with exactly `env` (HOME and XDG_RUNTIME_DIR added), the
  // descriptor `keep` (if any) left open. False when it cannot be started.
  bool spawn(const std::vector<std::string> &argv, std::vector<std::string> env, int keep = -1);
  // The first socket in the runtime directory whose name starts with
  // `prefix`, or "" while there is none.
  std::string socket(const std::string &prefix) const;
  // Ends it by `signal` and reaps it.
  void end(int signal) { process_.end(signal); }
  bool running() { return process_.running(); }

  const DesktopHome &user_home() const { return home_; }
  const std::string &home() const { return home_.dir(); }
  const std::string &runtime() const { return home_.runtime(); }
  uid_t uid() const { return home_.uid(); }
  gid_t gid() const { return home_.gid(); }
  std::string log() const { return read_file(home() + "/log"); }
  // The command prefix that runs a client as the compositor's user with
  // its environment.
  std::string as_client(const std::vector<std::string> &env) const;

 private:
  DesktopHome home_;
  support::HelperProcess process_;
};

}  // namespace e2e

#endif
