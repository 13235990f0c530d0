// The capture's file scheme on file systems that lack unnamed files, hard
// links or RENAME_NOREPLACE, as refuse_fs.c makes them look: a file is only
// ever seen under its name complete, and never replaces one that is there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "capture_file.h"
#include "case_names.h"
#include "image_files.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct FileSystem {
  const char *name;
  const char *refuses;  // TILTBAT_REFUSE: call:errno, ...
  bool unnamed;         // whether files are unnamed while written
};

void PrintTo(const FileSystem &f, std::ostream *os) { *os << f.name; }

class FileScheme : public ::testing::TestWithParam<FileSystem> {
 protected:
  void SetUp() override {
    dir = support::make_temp_dir("files");
    setenv("TILTBAT_REFUSE", GetParam().refuses, 1);
  }
  void TearDown() override {
    unsetenv("TILTBAT_REFUSE");
    fs::remove_all(dir);
  }

  std::vector<std::string> files() const { return support::directory_entries(dir); }

  // Several buffers' worth, so that it is written out along the way.
  static std::string content() {
    std::string data;
    for (int i = 0; data.size() < 3 * rl::kOutputBufferSize; ++i) data += "line " + std::to_string(i) + "\n";
    return data;
  }

  std::unique_ptr<rl::OutputFile> written(const std::string &data) {
    auto out = std::make_unique<rl::OutputFile>();
    EXPECT_EQ(rl::output_open(*out, dir.c_str(), "screenshot000.png"), 0);
    EXPECT_TRUE(rl::output_write(*out, data.data(), data.size()));
    return out;
  }

  std::string dir;
};

TEST_P(FileScheme, AFileGetsItsNameCompleteAndReplacesNothing) {
  const std::string data = content();
  auto out = written(data);
  ASSERT_EQ(rl::output_finish(*out), 0);
  // Until it is placed, nothing is under a capture name: unnamed, or under
  // a hidden temporary name.
  const std::vector<std::string> meanwhile = files();
  if (GetParam().unnamed) {
    EXPECT_TRUE(meanwhile.empty());
  }
  for (const std::string &name : meanwhile) EXPECT_EQ(name[0], '.') << name;

  // Another program takes two names after ours were picked: a file and a
  // dangling link.
  { std::ofstream(dir + "/screenshot000.png") << "theirs"; }
  ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/screenshot001.png").c_str()), 0);
  EXPECT_EQ(rl::output_place(*out, "screenshot000.png"), EEXIST);
  EXPECT_EQ(rl::output_place(*out, "screenshot001.png"), EEXIST);
  ASSERT_EQ(rl::output_place(*out, "screenshot002.png"), 0);

  EXPECT_EQ(support::read_file(dir + "/screenshot000.png"), "theirs");
  EXPECT_TRUE(fs::is_symlink(dir + "/screenshot001.png"));
  EXPECT_EQ(support::read_file(dir + "/screenshot002.png"), data);
  EXPECT_EQ(files(),
            (std::vector<std::string>{"screenshot000.png", "screenshot001.png", "screenshot002.png"}));
  EXPECT_EQ(fcntl(out->temp.fd, F_GETFD), -1);
}

TEST_P(FileScheme, ADiscardedFileLeavesNothing) {
  auto out = written(content());
  rl::output_discard(*out);
  EXPECT_TRUE(files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Capture, FileScheme,
    ::testing::Values(FileSystem{"Local", "", true}, FileSystem{"NoUnnamedFiles", "tmpfile:95", false},
                      FileSystem{"NoUnnamedFilesOldKernel", "tmpfile:21", false},
                      FileSystem{"NoHardLinks", "link:1", true},
                      FileSystem{"NoUnnamedFilesNorNoReplace", "tmpfile:95,noreplace:22", false},
                      FileSystem{"OnlyPlainRename", "tmpfile:95,noreplace:38,link:1", false},
                      FileSystem{"UnnamedFilesOnlyPlainRename", "noreplace:95,link:95", true}),
    ByName());

// Temporary names, where the file system needs them, cannot be planted in
// advance: they come from random bits, not from what anyone can see such as
// the process id or a counter, so any two differ in about half their bits.
TEST(TemporaryNames, AreRandom) {
  setenv("TILTBAT_REFUSE", "tmpfile:95", 1);
  const support::TempDir pattern_made("names");
  const std::string &pattern = pattern_made.path();
  const std::string prefix = ".screenshot000.png.", suffix = ".tmp";
  std::vector<unsigned long long> bits;
  for (int i = 0; i < 8; ++i) {
    rl::TempFile temp{};
    ASSERT_EQ(rl::temp_create(temp, pattern.c_str(), "screenshot000.png"), 0);
    close(temp.fd);
    const std::string name = temp.name;
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    ASSERT_EQ(name.size(), prefix.size() + 16 + suffix.size()) << name;
    const std::string hex = name.substr(prefix.size(), 16);
    ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    bits.push_back(std::stoull(hex, nullptr, 16));
  }
  unsetenv("TILTBAT_REFUSE");
  for (std::size_t i = 0; i < bits.size(); ++i) {
    for (std::size_t j = i + 1; j < bits.size(); ++j) EXPECT_GE(__builtin_popcountll(bits[i] ^ bits[j]), 12);
  }
}

// The 64 random bits of a temporary name of screenshot000.png.
std::uint64_t bits_of(const std::string &name) {
  const std::string prefix = ".screenshot000.png.";
  return std::stoull(name.substr(prefix.size(), 16), nullptr, 16);
}

// The first temporary name of a fresh process, as a new game's first
// capture would take it.
TEST(TemporaryNames, FirstNameDiffersFromProcessToProcess) {
  setenv("TILTBAT_REFUSE", "tmpfile:95", 1);
  std::vector<std::uint64_t> bits;
  for (int i = 0; i < 8; ++i) {
    // A directory each, so that no name is taken by another's.
    const support::TempDir dir_made("first-name");
    const std::string &dir = dir_made.path();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      rl::TempFile temp{};
      if (rl::temp_create(temp, dir.c_str(), "screenshot000.png") != 0) _exit(1);
      const std::size_t length = std::strlen(temp.name);
      _exit(write(ends[1], temp.name, length) == static_cast<ssize_t>(length) ? 0 : 2);
    }
    close(ends[1]);
    char name[rl::kTempNameSize] = {};
    const ssize_t n = read(ends[0], name, sizeof name - 1);
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(n, 0);
    bits.push_back(bits_of(name));
  }
  unsetenv("TILTBAT_REFUSE");
  // Neither a counter (the same in every process) nor the clock (whose
  // seconds are the same in the upper half).
  std::set<std::uint64_t> upper;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    upper.insert(bits[i] >> 32);
    for (std::size_t j = i + 1; j < bits.size(); ++j) EXPECT_GE(__builtin_popcountll(bits[i] ^ bits[j]), 12);
  }
  EXPECT_GE(upper.size(), 7u);
}

// A predictable source in place of getrandom, for what someone who guessed
// the names would do.
std::vector<std::uint64_t> script;
std::size_t script_next = 0;
std::uint64_t scripted_bits() { return script[script_next++ % script.size()]; }

struct PlantCase {
  const char *name;
  bool as_link;  // a link to a file of the player's, else a file of its own
};

void PrintTo(const PlantCase &c, std::ostream *os) { *os << c.name; }

class PredictedName : public ::testing::TestWithParam<PlantCase> {
 protected:
  void SetUp() override {
    dir = support::make_temp_dir("predicted");
    setenv("TILTBAT_REFUSE", "tmpfile:95", 1);
    script = {0x0123456789abcdefull, 0xfedcba9876543210ull};
    script_next = 0;
    rl::temp_random_bits(scripted_bits);
  }
  void TearDown() override {
    rl::temp_random_bits(nullptr);
    unsetenv("TILTBAT_REFUSE");
    fs::remove_all(dir);
  }
  std::string dir;
};

// Where something is already at the name the bits give, the file is not
// opened through it: the next bits give another name, and what was planted
// (and what a link points to) stays as it was.
TEST_P(PredictedName, APlantedNameIsNeitherFollowedNorWrittenInto) {
  const std::string planted = dir + "/.screenshot000.png.0123456789abcdef.tmp";
  const std::string victim = dir + "/victim";
  { std::ofstream(victim) << "victim"; }
  if (GetParam().as_link) {
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  } else {
    std::ofstream(planted) << "theirs";
  }
  auto out = std::make_unique<rl::OutputFile>();
  ASSERT_EQ(rl::output_open(*out, dir.c_str(), "screenshot000.png"), 0);
  EXPECT_STREQ(out->temp.name, ".screenshot000.png.fedcba9876543210.tmp");
  ASSERT_TRUE(rl::output_write(*out, "picture", 7));
  ASSERT_EQ(rl::output_finish(*out), 0);
  ASSERT_EQ(rl::output_place(*out, "screenshot000.png"), 0);

  EXPECT_EQ(support::read_file(dir + "/screenshot000.png"), "picture");
  EXPECT_EQ(support::read_file(victim), "victim");
  if (GetParam().as_link) {
    EXPECT_EQ(fs::read_symlink(planted), victim);
  } else {
    EXPECT_EQ(support::read_file(planted), "theirs");
  }
  EXPECT_EQ(
      support::directory_entries(dir),
      (std::vector<std::string>{".screenshot000.png.0123456789abcdef.tmp", "screenshot000.png", "victim"}));
}

INSTANTIATE_TEST_SUITE_P(TemporaryNames, PredictedName,
                         ::testing::Values(PlantCase{"Link", true}, PlantCase{"File", false}), ByName());

// On a file system with unnamed files, the very file written is what gets
// the name (the same inode), not a copy through a named temporary file that
// a SIGKILL could leave behind.
TEST(UnnamedFile, IsLinkedIntoPlaceNotCopied) {
  unsetenv("TILTBAT_REFUSE");
  const support::TempDir dir_made("linked");
  const std::string &dir = dir_made.path();
  auto out = std::make_unique<rl::OutputFile>();
  ASSERT_EQ(rl::output_open(*out, dir.c_str(), "screenshot000.png"), 0);
  EXPECT_STREQ(out->temp.name, "");
  ASSERT_TRUE(rl::output_write(*out, "picture", 7));
  ASSERT_EQ(rl::output_finish(*out), 0);
  struct stat written {};
  ASSERT_EQ(fstat(out->temp.fd, &written), 0);
  ASSERT_EQ(rl::output_place(*out, "screenshot000.png"), 0);
  struct stat placed {};
  ASSERT_EQ(stat((dir + "/screenshot000.png").c_str(), &placed), 0);
  EXPECT_EQ(placed.st_ino, written.st_ino);
  EXPECT_EQ(support::directory_entries(dir), std::vector<std::string>{"screenshot000.png"});
}

// The last resort claims the name with an empty file and renames over it;
// when that rename fails, the claim goes too and the failure is reported.
TEST(LastResort, AFailedRenameLeavesNoEmptyFileUnderTheName) {
  setenv("TILTBAT_REFUSE", "tmpfile:95,noreplace:38,link:1,rename:5", 1);
  const support::TempDir dir_made("claim");
  const std::string &dir = dir_made.path();
  auto out = std::make_unique<rl::OutputFile>();
  ASSERT_EQ(rl::output_open(*out, dir.c_str(), "screenshot000.png"), 0);
  ASSERT_TRUE(rl::output_write(*out, "picture", 7));
  ASSERT_EQ(rl::output_finish(*out), 0);
  EXPECT_EQ(rl::output_place(*out, "screenshot000.png"), EIO);
  const std::vector<std::string> left = support::directory_entries(dir);
  EXPECT_EQ(std::count(left.begin(), left.end(), "screenshot000.png"), 0);
  rl::output_discard(*out);
  EXPECT_TRUE(support::directory_entries(dir).empty());
  unsetenv("TILTBAT_REFUSE");
}

}  // namespace
