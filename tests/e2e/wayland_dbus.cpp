#include "wayland_dbus.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "needs.h"

namespace e2e {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool own(const std::string &path, uid_t uid, gid_t gid) {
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

pid_t spawn_as(const DesktopHome &home, const std::vector<std::string> &argv,
               const std::vector<std::string> &env, const std::string &log, int in_fd, int out_fd) {
  std::vector<char *> args, envp;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(in_fd >= 0 ? in_fd : null, 0);
  dup2(out_fd >= 0 ? out_fd : log_fd, 1);
  dup2(log_fd, 2);
  // Nothing else of the test's: its pipes to other clients would keep them alive.
  closefrom(3);
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(home.gid()) != 0 || setuid(home.uid()) != 0))
    _exit(125);
  // A test killed at its time limit takes its compositor with it. Set after
  // the change of user, which clears it.
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(125);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

int run_as(const DesktopHome &home, const std::vector<std::string> &argv, const std::vector<std::string> &env,
           const std::string &log, double timeout_seconds) {
  const pid_t pid = spawn_as(home, argv, env, log);
  if (pid < 0) return -1;
  int status = 0;
  if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_seconds)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void end_process(pid_t *pid, int signal) {
  if (*pid <= 0) return;
  kill(*pid, signal);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

std::string SessionBus::start(const DesktopHome &home) {
  const std::string dbus_daemon = find_program("dbus-daemon");
  if (dbus_daemon.empty()) return "dbus-daemon is not installed";
  const std::string socket = home.runtime() + "/bus";
  pid_ =
      spawn_as(home, {dbus_daemon, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
               {"PATH=/usr/bin:/bin", "HOME=" + home.dir(), "XDG_RUNTIME_DIR=" + home.runtime()},
               home.dir() + "/dbus.log");
  if (!home.wait_for_socket("bus", 10))
    return "the session bus did not start: " + log_tail(home.dir() + "/dbus.log");
  address_ = "unix:path=" + socket;
  return "";
}

bool LineClient::start(const DesktopHome &home, const std::vector<std::string> &argv,
                       const std::vector<std::string> &env, const std::string &log) {
  stop();
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_ = spawn_as(home, argv, env, log, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  to_ = fdopen(in[1], "w");
  from_ = out[0];
  return pid_ > 0 && reply_is("ready");
}

bool LineClient::command(const std::string &line) {
  if (to_ == nullptr) return false;
  std::fprintf(to_, "%s\n", line.c_str());
  std::fflush(to_);
  return reply_is("ok");
}

bool LineClient::reply_is(const char *expected) {
  // A client that hangs must not hang the test.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{from_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    char buffer[256];
    const ssize_t n = read(from_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line == expected;
}

void LineClient::stop() {
  if (to_ != nullptr) fclose(to_);
  to_ = nullptr;
  if (from_ >= 0) close(from_);
  from_ = -1;
  pending_.clear();
  if (pid_ > 0) {
    // It ends at the end of its input; one that does not is ended.
    int status;
    if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5)) stop_process(pid_);
  }
  pid_ = -1;
}

Image read_ppm(const std::string &path) {
  Image img;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255 || width <= 0 ||
      height <= 0)
    return img;
  in.get();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
  if (!in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return img;
  img.width = width;
  img.height = height;
  img.pixels.reserve(bytes.size() / 3);
  for (std::size_t i = 0; i < bytes.size(); i += 3)
    img.pixels.push_back(Rgb{bytes[i], bytes[i + 1], bytes[i + 2]});
  return img;
}

std::string log_tail(const std::string &path) {
  const std::string text = read_file(path);
  std::size_t start = text.size();
  for (int lines = 0; lines < 6 && start > 1; ++lines) {
    const std::size_t newline = text.rfind('\n', start - 2);
    start = newline == std::string::npos ? 0 : newline + 1;
  }
  return text.substr(start);
}

}  // namespace e2e
