// The DOS services on Linux: the child program, the read-and-write check and the delete.
#include "machine/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "show/startup.h"
#include "tests/show/intro_process.h"

namespace {

using intro_test::TempFolder;
namespace fs = std::filesystem;

TEST(Dos, ChildProgramStartsOrReportsThatItCannot) {
  TempFolder folder;
  folder.WriteScript("fails", "exit 3");
  folder.Write("plain", "#!/bin/sh\nexit 0\n");
  folder.Write("garbage",
               "\x7f"
               "ELF nonsense",
               fs::perms::owner_all);
  EXPECT_TRUE(platform::RunChildProgram((folder / "fails").string()));
  EXPECT_FALSE(platform::RunChildProgram((folder / "missing").string()));
  EXPECT_FALSE(platform::RunChildProgram((folder / "plain").string()));
  EXPECT_FALSE(platform::RunChildProgram((folder / "garbage").string()));
  EXPECT_FALSE(platform::RunChildProgram(folder.Path().string()));
}

// Only a regular file with a write bit passes, and the check never waits: a FIFO with no
// writer would block an open for reading for ever.
TEST(Dos, ReadWriteCheckTakesOnlyARegularFileWithAWriteBit) {
  TempFolder folder;
  using fs::perms;
  folder.Write("normal", "x");
  folder.Write("read-only", "x", perms::owner_read | perms::group_read | perms::others_read);
  folder.Write("group-writable", "x", perms::owner_read | perms::group_write);
  fs::create_directory(folder / "folder");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0666), 0);
  fs::create_symlink("fifo", folder / "link-to-fifo");
  const struct {
    const char* Name;
    bool Opens;
  } cases[] = {
      {"normal", true},        {"read-only", false}, {"group-writable", geteuid() == 0},
      {"folder", false},       {"missing", false},   {"fifo", false},
      {"link-to-fifo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int fd = platform::OpenForReadWrite((folder / c.Name).string());
    EXPECT_EQ(fd >= 0, c.Opens);
    if (fd < 0) continue;
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close(fd);
  }
}

TEST(Dos, EraseIgnoresErrorsAndLeavesReadOnlyFilesAndOverlongNames) {
  TempFolder folder;
  folder.Write("normal", "x");
  folder.Write("read-only", "x", fs::perms::owner_read);
  EraseFile((folder / "normal").string());
  EraseFile((folder / "read-only").string());
  EraseFile((folder / "missing").string());
  EXPECT_FALSE(folder.Has("normal"));
  EXPECT_TRUE(folder.Has("read-only"));

  // Names of up to 78 characters; a longer one is not cut down to a name it does not give.
  const std::string base = (folder.Path() / "").string();
  ASSERT_LT(base.size(), 70u);
  const std::string longest = base + std::string(78 - base.size(), 'a');
  const std::string tooLong = longest + "a";
  std::ofstream(longest) << "x";
  std::ofstream(tooLong) << "x";
  EraseFile(tooLong);
  EXPECT_TRUE(fs::exists(tooLong));
  EXPECT_TRUE(fs::exists(longest));
  EraseFile(longest);
  EXPECT_FALSE(fs::exists(longest));
  // Nor is a name with a zero in it cut short at the zero.
  folder.Write("cut", "x");
  EraseFile((folder / "cut").string() + std::string(1, '\0') + "more");
  EXPECT_TRUE(folder.Has("cut"));
}

}  // namespace
