#include "extractor/module_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Opens the file for writing, empty, or returns -1 when it must not be written.
int OpenModuleFile(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  // It exists: open it without creating, without following a link and without waiting on
  // a FIFO, then judge what was actually opened before emptying it.
  fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

void WriteModuleFile(const char* name, const std::uint8_t* first, const std::uint8_t* second) {
  const int fd = OpenModuleFile(name);
  if (fd < 0) return;
  // Two writes of one half each; a full disk leaves the file short, which is not reported.
  if (write(fd, first, ModuleHalfSize) == static_cast<ssize_t>(ModuleHalfSize)) {
    (void)!write(fd, second, ModuleHalfSize);
  }
  close(fd);
}
