// What an output does with each kind of name it can be given: a new or regular file is
// replaced whole at the end, a FIFO or character device is written in place, and nothing
// else is ever replaced or written through.
#include "machine/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "machine/leftovers.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using intro_test::TempFolder;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void Write(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

enum class Outcome { Replaced, Streamed, Refused };

struct Case {
  const char* Name;
  // Makes what the output's name "out" is; returns false (with a reason) when the machine
  // does not allow it.
  bool (*Prepare)(const TempFolder&, std::string& why);
  Outcome Expected;
  const char* Written;  // where the output's text ends up (for Replaced)
};

bool MakeFifo(const TempFolder& f, const char* name) {
  return mkfifo((f / name).c_str(), 0666) == 0;
}

const Case Cases[] = {
    {"missing name", [](const TempFolder&, std::string&) { return true; }, Outcome::Replaced,
     "out"},
    {"regular file",
     [](const TempFolder& f, std::string&) {
       f.Write("out", "old");
       return true;
     },
     Outcome::Replaced, "out"},
    {"FIFO", [](const TempFolder& f, std::string&) { return MakeFifo(f, "out"); },
     Outcome::Streamed, nullptr},
    {"character device of our own",
     [](const TempFolder& f, std::string& why) {
       // A null device: whatever reaches it goes nowhere.
       if (mknod((f / "out").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
         why = "mknod is not allowed here";
         return false;
       }
       const int fd = open((f / "out").c_str(), O_WRONLY | O_CLOEXEC);
       if (fd < 0) {
         why = "device nodes do not open in this file system";
         return false;
       }
       close(fd);
       return true;
     },
     Outcome::Streamed, nullptr},
    {"symbolic link to a regular file",
     [](const TempFolder& f, std::string&) {
       fs::create_directory(f / "elsewhere");
       f.Write("elsewhere/real", "old");
       fs::create_symlink("elsewhere/real", f / "out");
       return true;
     },
     Outcome::Replaced, "elsewhere/real"},
    {"symbolic link to a FIFO",
     [](const TempFolder& f, std::string&) {
       fs::create_symlink("fifo", f / "out");
       return MakeFifo(f, "fifo");
     },
     Outcome::Streamed, nullptr},
    {"dangling symbolic link",
     [](const TempFolder& f, std::string&) {
       fs::create_symlink("nothing", f / "out");
       return true;
     },
     Outcome::Refused, nullptr},
    {"directory", [](const TempFolder& f, std::string&) { return fs::create_directory(f / "out"); },
     Outcome::Refused, nullptr},
    {"socket",
     [](const TempFolder& f, std::string& why) {
       const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
       sockaddr_un address = {};
       address.sun_family = AF_UNIX;
       const std::string path = (f / "out").string();
       if (path.size() >= sizeof address.sun_path) {
         why = "the folder's name is too long for a socket";
         close(s);
         return false;
       }
       path.copy(address.sun_path, path.size());
       const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
       close(s);
       return bound;
     },
     Outcome::Refused, nullptr},
};

// Names the output is given in place of "out": judged by the folder they point into.
TEST(OutputFile, EveryKindOfName) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    std::string why;
    if (!c.Prepare(folder, why)) {
      std::cout << "[ SKIPPED  ] case '" << c.Name << "': " << why << "\n";
      continue;
    }
    const bool existed = std::string(c.Name) != "missing name";
    struct stat before = {};
    ASSERT_EQ(lstat((folder / "out").c_str(), &before) == 0, existed);
    const std::set<std::string> namesBefore = Names(folder.Path());
    const std::string textBefore = c.Written ? Contents(folder / c.Written) : "";

    platform::OutputFile output((folder / "out").string());
    std::string error;
    const bool fit = output.Check(error);
    EXPECT_EQ(Names(folder.Path()), namesBefore) << "the check touched the folder";
    if (c.Expected == Outcome::Refused) {
      EXPECT_FALSE(fit);
      EXPECT_NE(error.find(output.Path()), std::string::npos) << error;
      EXPECT_LT(output.Open(error), 0);
      output.Discard();
      EXPECT_EQ(Names(folder.Path()), namesBefore);
      struct stat after;
      ASSERT_EQ(lstat((folder / "out").c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
      continue;
    }
    ASSERT_TRUE(fit) << error;
    EXPECT_EQ(output.IsStream(), c.Expected == Outcome::Streamed);

    // A FIFO needs a reader before it can be opened for writing.
    int reader = -1;
    if (c.Expected == Outcome::Streamed && !S_ISCHR(before.st_mode)) {
      reader = open((folder / "out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    }
    const int fd = output.Open(error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    Write(fd, "new");
    if (c.Expected == Outcome::Replaced) {
      // Until the end the name holds what it held.
      EXPECT_EQ(Contents(folder / c.Written), textBefore);
      // The temporary file sits next to the file it replaces.
      const fs::path home = (folder / c.Written).parent_path();
      EXPECT_EQ(Names(home).size(), (home == folder.Path() ? namesBefore.size() : 1u) + 1);
    }
    ASSERT_TRUE(output.Commit(error)) << error;
    if (reader >= 0) {
      char got[8] = {};
      EXPECT_EQ(read(reader, got, sizeof got), 3);
      EXPECT_STREQ(got, "new");
      close(reader);
    }
    if (c.Expected == Outcome::Replaced) {
      EXPECT_EQ(Contents(folder / c.Written), "new");
      // No temporary file stays behind, and a link stays a link.
      std::set<std::string> expected = namesBefore;
      expected.insert("out");
      EXPECT_EQ(Names(folder.Path()), expected);
      if (S_ISLNK(before.st_mode)) {
        EXPECT_TRUE(fs::is_symlink(folder / "out"));
        EXPECT_EQ(Names(folder / "elsewhere"), std::set<std::string>{"real"});
      }
    } else {
      struct stat after;
      ASSERT_EQ(lstat((folder / "out").c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(Names(folder.Path()), namesBefore);
    }
  }
}

// A name whose folder cannot take the temporary file is refused before anything is made.
TEST(OutputFile, FolderThatCannotTakeTheFile) {
  TempFolder folder;
  folder.Write("plain", "x");
  fs::create_directory(folder / "locked");
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  std::vector<std::string> names = {"missing/out", "plain/out"};
  if (geteuid() != 0) {
    names.push_back("locked/out");
  } else {
    std::cout << "[ SKIPPED  ] the locked folder: the superuser may write anywhere\n";
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    platform::OutputFile output((folder / name).string());
    std::string error;
    EXPECT_FALSE(output.Check(error));
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_LT(output.Open(error), 0);
  }
  EXPECT_TRUE(fs::is_empty(folder / "locked"));
  platform::OutputFile unnamed;
  std::string error;
  EXPECT_FALSE(unnamed.Check(error));
  EXPECT_FALSE(error.empty());
}

// A temporary file is remembered while it exists, so a fatal signal removes it; an output
// given up leaves the name as it was; and what took the name's place during the show is not
// replaced at the end.
TEST(OutputFile, TemporaryFileLifetime) {
  TempFolder folder;
  folder.Write("out", "old");
  const std::string path = (folder / "out").string();
  {
    platform::OutputFile output(path);
    std::string error;
    ASSERT_GE(output.Open(error), 0) << error;
    ASSERT_EQ(Names(folder.Path()).size(), 2u);
    platform::RemoveLeftovers();
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"out"});
    EXPECT_EQ(Contents(path), "old");
  }
  {
    platform::OutputFile output(path);
    std::string error;
    ASSERT_GE(output.Open(error), 0) << error;
    Write(output.Descriptor(), "new");
    output.Discard();
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"out"});
    EXPECT_EQ(Contents(path), "old");
  }
  {
    platform::OutputFile output(path);
    std::string error;
    std::FILE* file = output.OpenFile(error);
    ASSERT_TRUE(file) << error;
    std::fputs("new", file);
    ASSERT_TRUE(output.Commit(error)) << error;
    platform::RemoveLeftovers();  // the file in place is no longer a leftover
    EXPECT_EQ(Contents(path), "new");
  }
  {
    platform::OutputFile output(path);
    std::string error;
    ASSERT_GE(output.Open(error), 0) << error;
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    EXPECT_FALSE(output.Commit(error));
    EXPECT_NE(error.find("out"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"out"});
  }
}

}  // namespace
