#include "wayland_compositor.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "image_files.h"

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

Image png_image(const std::string &path) {
  Image img;
  const images::Png png = images::read_png(path);
  if (!png.ok) return img;
  img.width = png.picture.width;
  img.height = png.picture.height;
  img.pixels.reserve(static_cast<std::size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t *p = png.picture.at(x, y);
      img.pixels.push_back(Rgb{p[0], p[1], p[2]});
    }
  return img;
}

Compositor::Compositor() : home_(make_temp_dir()), runtime_(home_ + "/run") {
  const bool root = geteuid() == 0;
  uid_ = root ? 65534 : geteuid();
  gid_ = root ? 65534 : getegid();
  mkdir(runtime_.c_str(), 0700);
  if (root && (chown(home_.c_str(), uid_, gid_) != 0 || chown(runtime_.c_str(), uid_, gid_) != 0))
    std::perror("chown");
}

Compositor::~Compositor() {
  end(SIGTERM);
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

bool Compositor::spawn(const std::vector<std::string> &argv, std::vector<std::string> env, int keep) {
  env.push_back("HOME=" + home_);
  env.push_back("XDG_RUNTIME_DIR=" + runtime_);
  const std::string log = home_ + "/log";
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    const int null = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keep) close(fd);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(125);
    std::vector<char *> args, envp;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return true;
}

std::string Compositor::socket(const std::string &prefix) const {
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(runtime_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.is_socket(ec)) return name;
  }
  return "";
}

void Compositor::end(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool Compositor::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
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
