// KOLVEN: writes the show's module, carried in two halves, to KOLVEN.$$$ in the current
// directory. It prints nothing and always ends with exit code 0; a file it cannot write
// is simply left alone.
//
// A symbolic link named KOLVEN.$$$ is never written through (it counts as a file that
// cannot be created), an existing file without any write permission bit stays as it is
// even for root, who would otherwise be allowed to open it, and so does anything that is
// not a regular file with this one name (a FIFO, a device, a hard link to a file elsewhere).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

constexpr std::size_t kHalf = 37416;
extern const std::uint8_t ModuleFirstHalf[kHalf];
extern const std::uint8_t ModuleSecondHalf[kHalf];

namespace {

constexpr const char* kFileName = "KOLVEN.$$$";

// Opens KOLVEN.$$$ for writing, empty, or returns -1 when it must not be written.
int OpenModuleFile() {
  int fd = open(kFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  // It exists: open it without creating, without following a link and without waiting on
  // a FIFO, then judge what was actually opened before emptying it.
  fd = open(kFileName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  const bool writable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  if (!writable || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main() {
  const int fd = OpenModuleFile();
  if (fd < 0) return 0;
  // Two writes of one half each; a full disk leaves the file short, which is not reported.
  if (write(fd, ModuleFirstHalf, kHalf) == static_cast<ssize_t>(kHalf)) {
    (void)!write(fd, ModuleSecondHalf, kHalf);
  }
  close(fd);
  return 0;
}
