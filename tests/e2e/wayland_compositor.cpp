#include "wayland_compositor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace e2e {

bool run_command(const std::string &command, std::string *out) {
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  if (out != nullptr) *out = text;
  return pclose(p) == 0;
}

Compositor::Compositor() : runtime_(home() + "/run") {
  const bool root = geteuid() == 0;
  uid_ = root ? 65534 : geteuid();
  gid_ = root ? 65534 : getegid();
  mkdir(runtime_.c_str(), 0700);
  if (root && (chown(home().c_str(), uid_, gid_) != 0 || chown(runtime_.c_str(), uid_, gid_) != 0))
    std::perror("chown");
}

bool Compositor::spawn(const std::vector<std::string> &argv, std::vector<std::string> env, int keep) {
  env.push_back("XDG_RUNTIME_DIR=" + runtime_);
  support::Spawn spawn;
  spawn.argv = argv;
  spawn.env = std::move(env);
  spawn.clean_env = true;
  spawn.log = home() + "/log";
  spawn.keep = keep;
  spawn.as_nobody = true;
  return process_.start(spawn);
}

std::string Compositor::socket(const std::string &prefix) const {
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(runtime_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.is_socket(ec)) return name;
  }
  return "";
}

std::string Compositor::as_client(const std::vector<std::string> &env) const {
  std::string s = geteuid() == 0 ? "setpriv --reuid=" + std::to_string(uid_) +
                                       " --regid=" + std::to_string(gid_) + " --clear-groups "
                                 : "";
  s += "env -i PATH=/usr/bin:/bin";
  for (const auto &e : env) s += " '" + e + "'";
  return s + " ";
}

}  // namespace e2e
