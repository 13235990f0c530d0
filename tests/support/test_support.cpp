#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace support {

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void sleep_for(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

bool wait_until(const std::function<bool()> &done, double timeout_seconds, double poll_seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (Clock::now() < deadline) {
    if (done()) return true;
    sleep_for(poll_seconds);
  }
  return done();
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> directory_entries(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string make_temp_dir(const std::string &tag, mode_t mode) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("tiltbat-" + tag + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  chmod(pattern.c_str(), mode);
  return pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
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

pid_t spawn(const Spawn &s) {
  if (s.argv.empty()) return -1;
  // Everything the child needs is made before the fork: only async-signal
  // safe calls come after it.
  std::vector<std::string> env;
  if (!s.clean_env) {
    for (char **e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      const auto named = [&](const std::string &o) { return o == name || o.rfind(name + "=", 0) == 0; };
      if (std::none_of(s.env.begin(), s.env.end(), named) &&
          std::none_of(s.unset.begin(), s.unset.end(), named))
        env.push_back(entry);
    }
  }
  // A later entry of `env` takes the place of an earlier one of its name.
  for (const std::string &entry : s.env) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    env.erase(
        std::remove_if(env.begin(), env.end(), [&](const std::string &e) { return e.rfind(name, 0) == 0; }),
        env.end());
    env.push_back(entry);
  }
  std::vector<char *> args, envp;
  for (const auto &a : s.argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = s.log.empty() ? "/dev/null" : s.log;
  const bool drop = s.as_nobody && geteuid() == 0;
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (s.own_group) setpgid(0, 0);
  const int null = open("/dev/null", O_RDONLY);
  const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(s.in >= 0 ? s.in : null, 0);
  dup2(s.out >= 0 ? s.out : err, 1);
  dup2(err, 2);
  // Nothing else of the test's: its pipes to other clients would keep them alive.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != s.keep) close(fd);
  const gid_t nogroup = 65534;
  const uid_t nobody = 65534;
  if (drop && (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0)) _exit(125);
  // After the change of user, which clears it.
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(125);
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

void end_process(pid_t &pid, int signal, bool group) {
  if (pid <= 0) return;
  kill(group ? -pid : pid, signal);
  if (group && !wait_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 3)) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  } else if (!group) {
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

namespace {

// The live processes whose environment holds `entry`; a zombie shows none.
std::vector<pid_t> processes_with(const std::string &entry) {
  std::vector<pid_t> pids;
  std::error_code ignored;
  for (const auto &dir : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = dir.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(dir.path() / "environ", std::ios::binary);
    for (std::string e; std::getline(in, e, '\0');) {
      if (e == entry) {
        pids.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return pids;
}

// Ends all that holds `entry`, by SIGTERM, then SIGKILL after a while; what
// is started while they end (a crash handler's restart) ends with them.
void end_all_with(const std::string &entry) {
  const auto send = [&](int signal) {
    const std::vector<pid_t> pids = processes_with(entry);
    for (pid_t pid : pids) kill(pid, signal);
    return pids.empty();
  };
  if (!wait_until([&] { return send(SIGTERM); }, 3, 0.05)) wait_until([&] { return send(SIGKILL); }, 2, 0.05);
}

}  // namespace

HelperProcess::HelperProcess(const std::string &home_tag) {
  if (!home_tag.empty()) home_ = make_temp_dir(home_tag, 0755);
}

HelperProcess::~HelperProcess() {
  end_all();
  if (home_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

void HelperProcess::end_all() {
  end(SIGTERM);
  // What it started may have left its process group, as KDE's crash handler
  // starts KWin again on its own; with the home it was given, it is found and
  // ended before the next server can take the same display number.
  if (!home_.empty()) end_all_with("HOME=" + home_);
}

bool HelperProcess::start(const Spawn &s) {
  Spawn with_home = s;
  if (!home_.empty()) with_home.env.push_back("HOME=" + home_);
  group_ = s.own_group;
  pid_ = spawn(with_home);
  return pid_ > 0;
}

bool HelperProcess::wait_ready(const std::function<bool()> &ready, double timeout_seconds) {
  return wait_until([&] { return !running() || ready(); }, timeout_seconds) && running();
}

bool HelperProcess::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

void HelperProcess::signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

}  // namespace support
