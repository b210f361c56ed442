// KOLVEN.MOD run as a process in scratch directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct RunResult {
  int exitCode = -1;
  std::string console;  // everything written to stdout and stderr
};

// Runs KOLVEN.MOD with `dir` as its current directory.
RunResult RunKolven(const fs::path& dir) {
  const fs::path console = dir.parent_path() / (dir.filename().string() + ".console");
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(dir.c_str()) != 0) _exit(99);
    execl(KOLVEN_PATH, "KOLVEN.MOD", static_cast<char*>(nullptr));
    _exit(98);
  }
  RunResult run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  run.console = ReadAll(console);
  return run;
}

class KolvenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kolven_test_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    dir_ = root_ / "cwd";
    fs::create_directories(dir_);
    module_ = ReadAll(INTRO_MODULE_PATH);
    ASSERT_EQ(module_.size(), 74832u);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_ / "KOLVEN.$$$", fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  fs::path Target() const { return dir_ / "KOLVEN.$$$"; }

  fs::path root_, dir_;
  std::string module_;
};

TEST_F(KolvenTest, FreshDirectoryGetsTheModuleSilently) {
  const RunResult run = RunKolven(dir_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, "");
  const std::string written = ReadAll(Target());
  EXPECT_EQ(written.size(), 74832u);
  EXPECT_TRUE(written == module_) << "KOLVEN.$$$ differs from assets/kolven.mod";
  EXPECT_EQ(written.substr(1080, 4), "8CHN");
}

TEST_F(KolvenTest, ExistingFileOfAnyLengthIsReplaced) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{200000}}) {
    WriteAll(Target(), std::string(size, 'x'));
    const RunResult run = RunKolven(dir_);
    EXPECT_EQ(run.exitCode, 0) << size;
    EXPECT_TRUE(ReadAll(Target()) == module_) << "old file of " << size << " bytes";
  }
}

// The cases where nothing may be written: the exit code is still 0 and nothing printed.
TEST_F(KolvenTest, ReadOnlyFileStaysAsItWas) {
  // Read-only means no write bit at all; root could open it anyway, KOLVEN must not.
  for (const fs::perms mode :
       {fs::perms::owner_read,
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read}) {
    std::error_code none;  // the first time round there is no file yet
    fs::permissions(Target(), fs::perms::owner_all, none);
    WriteAll(Target(), "old contents");
    fs::permissions(Target(), mode);
    const RunResult run = RunKolven(dir_);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console, "");
    fs::permissions(Target(), fs::perms::owner_all);
    EXPECT_EQ(ReadAll(Target()), "old contents");
  }
}

TEST_F(KolvenTest, SymbolicLinkIsNotWrittenThrough) {
  const fs::path existing = root_ / "existing", missing = root_ / "missing";
  WriteAll(existing, "someone else's file");
  for (const fs::path& to : {existing, missing}) {
    fs::remove(Target());
    fs::create_symlink(to, Target());
    const RunResult run = RunKolven(dir_);
    EXPECT_EQ(run.exitCode, 0) << to;
    EXPECT_EQ(run.console, "");
    EXPECT_TRUE(fs::is_symlink(Target())) << to;
    EXPECT_EQ(fs::read_symlink(Target()), to);
  }
  EXPECT_EQ(ReadAll(existing), "someone else's file");
  EXPECT_FALSE(fs::exists(missing)) << "a dangling link was followed and its target created";
}

// A second name of a file outside the folder, and a FIFO (which would block a writer until
// someone reads), are not the module file: both stay as they are.
TEST_F(KolvenTest, HardLinkAndFifoAreLeftAsTheyAre) {
  const fs::path victim = root_ / "victim";
  WriteAll(victim, "someone else's file");
  fs::create_hard_link(victim, Target());
  RunResult run = RunKolven(dir_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(ReadAll(victim), "someone else's file");
  EXPECT_EQ(fs::hard_link_count(victim), 2u);

  fs::remove(Target());
  ASSERT_EQ(mkfifo(Target().c_str(), 0666), 0);
  // With a reader at the other end an open for writing succeeds: the file opened is judged.
  const int reader = open(Target().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  run = RunKolven(dir_);
  EXPECT_EQ(run.exitCode, 0);
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "the module was written into the FIFO";
  close(reader);
  run = RunKolven(dir_);  // and with none, it does not wait for one
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(fs::is_fifo(Target()));
}

TEST_F(KolvenTest, DirectoryThatCannotTakeTheFileStillEndsWithZero) {
  fs::create_directory(Target());  // a directory in the way: the file cannot be created
  const RunResult run = RunKolven(dir_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_TRUE(fs::is_directory(Target()));
}

}  // namespace
