// The capture's file scheme on file systems that lack unnamed files, hard
// links or RENAME_NOREPLACE, as refuse_fs.c makes them look: a file is only
// ever seen under its name complete, and never replaces one that is there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "capture_file.h"
#include "case_names.h"
#include "image_files.h"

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
    std::string pattern = (fs::temp_directory_path() / "tiltbat-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    setenv("TILTBAT_REFUSE", GetParam().refuses, 1);
  }
  void TearDown() override {
    unsetenv("TILTBAT_REFUSE");
    fs::remove_all(dir);
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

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

  EXPECT_EQ(images::read_file_text(dir + "/screenshot000.png"), "theirs");
  EXPECT_TRUE(fs::is_symlink(dir + "/screenshot001.png"));
  EXPECT_EQ(images::read_file_text(dir + "/screenshot002.png"), data);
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
  std::string pattern = (fs::temp_directory_path() / "tiltbat-names-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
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
  fs::remove_all(pattern);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    for (std::size_t j = i + 1; j < bits.size(); ++j) EXPECT_GE(__builtin_popcountll(bits[i] ^ bits[j]), 12);
  }
}

}  // namespace
