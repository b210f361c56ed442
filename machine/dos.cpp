#include "machine/dos.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "machine/signals.h"

namespace platform {
namespace {

constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

bool HasWriteBit(const struct stat& status) {
  return (status.st_mode & AnyWriteBit) != 0;
}

#ifndef __EMSCRIPTEN__
// The current folder's descriptor while this run holds its lock.
int FolderLock = -1;
#endif

}  // namespace

// The web back end has no child programs and runs KOLVEN's writer itself (web/host.cpp).
#ifndef __EMSCRIPTEN__
bool RunChildProgram(const std::string& path) {
  std::fflush(stdout);
  std::fflush(stderr);
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // The child leads a process group of its own, so that a signal which ends the program
  // reaches it and whatever it started, and the program waits for it before it goes. While
  // it runs this process is the subreaper of what it starts, so that what the child leaves
  // in its group can be waited for too.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  internal::ChildStarting();
  // Spawned, not forked: the child shares this process's memory until its exec, which
  // saves copying the page tables of every library mapped here; a failed exec is
  // posix_spawn's answer.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, mask;
  internal::ChildSignals(defaults, mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t child = -1;
  const int failed = posix_spawn(&child, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    internal::ChildEnded();
    return false;
  }
  // The child set its group before its exec, which posix_spawn has waited for.
  internal::ChildStarted(child);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  // What it left that has ended already is not kept as a zombie.
  while (waitpid(-child, nullptr, WNOHANG) > 0) {
  }
  internal::ChildEnded();
  return true;
}

std::vector<std::string> ProgramFolders() {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return {};
  // The link names the program's file with every symbolic link resolved, so the parent of
  // its folder is the folder's "..".
  std::string folder(exe, static_cast<std::size_t>(length));
  const std::size_t slash = folder.rfind('/');
  folder.resize(slash == 0 ? 1 : slash);  // a program in / keeps the root's slash
  const std::size_t up = folder.rfind('/');
  const std::string parent = up == 0 ? "/" : folder.substr(0, up);
  std::string installed = parent == "/" ? std::string() : parent;
  installed += "/libexec/intro";
  return {folder, installed};
}

std::vector<std::string> CompanionFolders() {
  struct stat here;
  const bool knowsHere = stat(".", &here) == 0;
  std::vector<std::string> folders;
  for (const std::string& candidate : ProgramFolders()) {
    struct stat status;
    const bool isHere = knowsHere && stat(candidate.c_str(), &status) == 0 &&
                        status.st_dev == here.st_dev && status.st_ino == here.st_ino;
    if (!isHere) folders.push_back(candidate);
  }
  return folders;
}
#endif

#ifndef __EMSCRIPTEN__
bool LockFolder(void (*onLongWait)()) {
  if (FolderLock >= 0) return true;
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    FolderLock = fd;
    return true;
  }
  if (errno != EWOULDBLOCK) {
    close(fd);
    return false;
  }
  // Another run has the folder: wait for it, asleep, and say so once the wait is long. A
  // signal that ends the program ends the wait too.
  std::mutex mutex;
  std::condition_variable changed;
  bool locked = false;
  std::thread teller([&] {
    std::unique_lock<std::mutex> hold(mutex);
    if (!changed.wait_for(hold, std::chrono::seconds(1), [&] { return locked; })) onLongWait();
  });
  int got;
  do {
    got = flock(fd, LOCK_EX);
  } while (got != 0 && errno == EINTR);
  {
    const std::lock_guard<std::mutex> hold(mutex);
    locked = true;
  }
  changed.notify_all();
  teller.join();
  if (got != 0) {
    close(fd);
    return false;
  }
  FolderLock = fd;
  return true;
}

void UnlockFolder() {
  if (FolderLock < 0) return;
  // Released for the show's processes too, which share the descriptor's lock.
  flock(FolderLock, LOCK_UN);
  close(FolderLock);
  FolderLock = -1;
}
#else
// A page's files are its own: no other run shares its folder.
bool LockFolder(void (*)()) {
  return true;
}
void UnlockFolder() {}
#endif

int OpenForReadWrite(const std::string& name) {
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !HasWriteBit(status)) {
    close(fd);
    return -1;
  }
  return fd;
}

void CloseFile(int descriptor) {
  if (descriptor >= 0) close(descriptor);
}

bool ChildWouldReplace(const std::string& name) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) return errno == ENOENT;
  return S_ISREG(status.st_mode) && status.st_nlink == 1 && HasWriteBit(status);
}

void DeleteFile(const std::string& name) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) return;
  if (!S_ISLNK(status.st_mode) && !HasWriteBit(status)) return;
  unlink(name.c_str());
}

void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below it are open by now.
    const int opened = open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void ConsoleInit() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

bool ConsoleIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool InputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

}  // namespace platform
