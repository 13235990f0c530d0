/*
 * Gives a compositor a throwaway home and a process to run in. DesktopHome makes the directories
 * and settles which user owns them; Compositor starts its process with them as HOME and
 * XDG_RUNTIME_DIR, and its sockets are then looked for in the runtime directory. Clients get the
 * same user through the prefix from as_client.
 */
#include "wayland_compositor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace e2e {

bool run_command(const std::string &command, std::string *out) {
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buffer[4096];
  // Appending by count keeps zero bytes in the output, and reading to the end before pclose keeps
  // the command from writing to a closed pipe.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  if (out != nullptr) *out = text;
  return pclose(p) == 0;
}

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool own(const std::string &path, uid_t uid, gid_t gid) {
  // Without root there is nothing to hand over: the files already belong to the user who made
  // them, so this counts as success.
  return geteuid() != 0 || chown(path.c_str(), uid, gid) == 0;
}

}  // namespace

DesktopHome::DesktopHome()
    : dir_(make_temp_dir()),
      runtime_(dir_ + "/run"),
      uid_(geteuid() == 0 ? kNobody : geteuid()),
      gid_(geteuid() == 0 ? kNogroup : getegid()) {
  ok_ = mkdir(runtime_.c_str(), 0700) == 0 && own(dir_, uid_, gid_) && own(runtime_, uid_, gid_);
}

DesktopHome::~DesktopHome() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string DesktopHome::install(const std::string &program, const std::string &name) const {
  const std::string path = dir_ + "/" + name;
  std::error_code ec;
  if (!std::filesystem::copy_file(program, path, std::filesystem::copy_options::overwrite_existing, ec))
    return "";
  return chmod(path.c_str(), 0755) == 0 && own(path, uid_, gid_) ? path : "";
}

std::string DesktopHome::write(const std::string &name, const std::string &text) const {
  const std::string path = dir_ + "/" + name;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (!(std::ofstream(path) << text)) return "";
  // Goes from the file up to, but not including, the home: for "a/b" it hands over dir_/a/b, then
  // dir_/a. Folders made by root would otherwise stay closed to the user's writes.
  for (std::filesystem::path p = path; p.string().size() > dir_.size(); p = p.parent_path())
    if (!own(p.string(), uid_, gid_)) return "";
  return chmod(path.c_str(), 0644) == 0 ? path : "";
}

bool DesktopHome::wait_for_socket(const std::string &name, double timeout_seconds) const {
  const std::string path = runtime_ + "/" + name;
  return wait_until(
      [&] {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
      },
      timeout_seconds);
}

bool Compositor::spawn(const std::vector<std::string> &argv, std::vector<std::string> env, int keep) {
  env.push_back("HOME=" + home());
  env.push_back("XDG_RUNTIME_DIR=" + runtime());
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
  for (const auto &entry : std::filesystem::directory_iterator(runtime(), ec)) {
    const std::string name = entry.path().filename().string();
    // The type is checked as well as the prefix, since a lock file such as wayland-1.lock can lie
    // beside the socket wayland-1.
    if (name.rfind(prefix, 0) == 0 && entry.is_socket(ec)) return name;
  }
  return "";
}

std::string Compositor::as_client(const std::vector<std::string> &env) const {
  // Only root can switch user, so others get just the env part. The trailing space lets the caller
  // append the program directly.
  std::string s = geteuid() == 0 ? "setpriv --reuid=" + std::to_string(uid()) +
                                       " --regid=" + std::to_string(gid()) + " --clear-groups "
                                 : "";
  s += "env -i PATH=/usr/bin:/bin";
  for (const auto &e : env) s += " '" + e + "'";
  return s + " ";
}

}  // namespace e2e
