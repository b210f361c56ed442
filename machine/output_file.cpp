#include "machine/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>

#include "machine/leftovers.h"
#include "machine/machine.h"
#include "machine/output_errors.h"

namespace platform {
namespace {

using internal::Quoted;
using internal::WithErrno;

// What a name of the file system is, as far as an output cares.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file that can be written";
}

bool IsStreamKind(mode_t mode) {
  return S_ISFIFO(mode) || S_ISCHR(mode);
}

// The folder that gets the temporary file must let us create and rename files in it.
bool FolderTakesFiles(const std::string& folder, const std::string& path, std::string& error) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    error = WithErrno("cannot write " + Quoted(path));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = "cannot write " + Quoted(path) + ": " + Quoted(folder) + " is not a directory";
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    error = WithErrno("cannot write into " + Quoted(folder));
    return false;
  }
  return true;
}

// Signals stay blocked while a temporary file is made and remembered, so that a signal that
// ends the program at once cannot fall between the two and leave the file behind.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Standard output as it was when the program began, once it has been set aside.
int StandardOutputAside = -1;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What an output name stands for: the file where it exists, else the resolved path.
struct Identity {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  std::string Resolved;
};

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its folder resolved (every link and . or .. in it), the name kept; the
// name itself is resolved too when it exists.
std::string ResolvedPath(const std::string& path) {
  if (char* real = realpath(path.c_str(), nullptr)) {
    std::string resolved = real;
    free(real);
    return resolved;
  }
  std::string folder = FolderOf(path);
  if (char* real = realpath(folder.c_str(), nullptr)) {
    folder = real;
    free(real);
  }
  return (folder == "/" ? "" : folder) + "/" + BaseName(path);
}

Identity IdentityOf(const std::string& path) {
  Identity identity;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    identity.Exists = true;
    identity.Device = info.st_dev;
    identity.Inode = info.st_ino;
  }
  identity.Resolved = ResolvedPath(path);
  return identity;
}

bool Same(const Identity& a, const Identity& b) {
  if (a.Exists && b.Exists) return a.Device == b.Device && a.Inode == b.Inode;
  return !a.Exists && !b.Exists && a.Resolved == b.Resolved;
}

// An open of a stream waits for its reader; the ending signals' handlers restart calls
// they interrupt, so they are installed without that for the open, which then gives up
// once an end has been asked for.
int OpenStreamInterruptibly(const std::string& path) {
  constexpr int Ending[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved[3];
  for (int i = 0; i < 3; ++i) {
    sigaction(Ending[i], nullptr, &saved[i]);
    if ((saved[i].sa_flags & SA_RESTART) && saved[i].sa_handler != SIG_IGN &&
        saved[i].sa_handler != SIG_DFL) {
      struct sigaction once = saved[i];
      once.sa_flags &= ~SA_RESTART;
      sigaction(Ending[i], &once, nullptr);
    }
  }
  int fd = -1;
  while (AbortRequested() < 0) {
    fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
  }
  const int failure = fd < 0 ? (AbortRequested() >= 0 ? EINTR : errno) : 0;
  for (int i = 0; i < 3; ++i) sigaction(Ending[i], &saved[i], nullptr);
  errno = failure;
  return fd;
}

}  // namespace

bool SameOutputFile(const std::string& a, const std::string& b) {
  return Same(IdentityOf(a), IdentityOf(b));
}

bool IsFrameFileName(const std::string& name) {
  // frame-, at least six digits, .png
  constexpr std::size_t Prefix = 6, Suffix = 4;
  if (name.size() < Prefix + 6 + Suffix || !name.starts_with("frame-") || !name.ends_with(".png")) {
    return false;
  }
  for (std::size_t i = Prefix; i < name.size() - Suffix; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool NamesFramesFolderOrFrame(const std::string& path, const std::string& folder) {
  const Identity frames = IdentityOf(folder);
  if (Same(IdentityOf(path), frames)) return true;
  const std::string resolved = ResolvedPath(path);
  return IsFrameFileName(BaseName(resolved)) && Same(IdentityOf(FolderOf(resolved)), frames);
}

bool NamesStandardOutput(const std::string& path) {
  if (path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") {
    return true;
  }
  // The same pipe or file by another name; a terminal or /dev/null may be named on its own.
  struct stat named, out;
  return stat(path.c_str(), &named) == 0 && (S_ISFIFO(named.st_mode) || S_ISREG(named.st_mode)) &&
         fstat(StandardOutputAside >= 0 ? StandardOutputAside : STDOUT_FILENO, &out) == 0 &&
         SameFile(named, out);
}

bool SetStandardOutputAside(std::string& error) {
  if (StandardOutputAside >= 0) return true;
  std::fflush(stdout);
  const int aside = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (aside < 0) {
    error = "standard output is closed";
    return false;
  }
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(aside);
    error = WithErrno("cannot put standard error in the place of standard output");
    return false;
  }
  StandardOutputAside = aside;
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

OutputFile::OutputFile(OutputFile&& other) noexcept {
  *this = std::move(other);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  Discard();
  path_ = std::move(other.path_);
  target_ = std::move(other.target_);
  temp_ = std::move(other.temp_);
  fd_ = other.fd_;
  file_ = other.file_;
  leftover_ = other.leftover_;
  stream_ = other.stream_;
  standardOutput_ = other.standardOutput_;
  other.temp_.clear();
  other.fd_ = -1;
  other.file_ = nullptr;
  other.leftover_ = -1;
  return *this;
}

bool OutputFile::Check(std::string& error) {
  stream_ = false;
  target_.clear();
  if (path_.empty()) {
    error = "an output needs a file name";
    return false;
  }
  if (!fileOnly_ && (standardOutput_ || NamesStandardOutput(path_))) {
    standardOutput_ = stream_ = true;
    if (fcntl(StandardOutputAside >= 0 ? StandardOutputAside : STDOUT_FILENO, F_GETFD) < 0) {
      error = "cannot write " + Quoted(path_) + ": standard output is closed";
      return false;
    }
    return true;
  }
  struct stat link;
  if (lstat(path_.c_str(), &link) != 0) {
    if (errno != ENOENT) {
      error = WithErrno("cannot write " + Quoted(path_));
      return false;
    }
    // A new file, made in the folder the name points into.
    if (!FolderTakesFiles(FolderOf(path_), path_, error)) return false;
    target_ = path_;
    return true;
  }
  struct stat info = link;
  if (S_ISLNK(link.st_mode) && stat(path_.c_str(), &info) != 0) {
    // A link to nothing is not followed: the file it names would appear wherever the
    // link points.
    error = "cannot write " + Quoted(path_) + ": it is a symbolic link to nothing";
    return false;
  }
  if (IsStreamKind(info.st_mode)) {
    if (fileOnly_) {
      error = "cannot write " + Quoted(path_) + ": it is not a regular file";
      return false;
    }
    if (access(path_.c_str(), W_OK) != 0) {
      error = WithErrno("cannot write " + Quoted(path_));
      return false;
    }
    stream_ = true;
    return true;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "cannot write " + Quoted(path_) + ": it is " + KindOf(info.st_mode);
    return false;
  }
  if (S_ISLNK(link.st_mode)) {
    // The link stays; the file it names is replaced, from its own folder.
    char* real = realpath(path_.c_str(), nullptr);
    if (!real) {
      error = WithErrno("cannot write " + Quoted(path_));
      return false;
    }
    target_ = real;
    free(real);
  } else {
    target_ = path_;
  }
  if (!FolderTakesFiles(FolderOf(target_), path_, error)) return false;
  return true;
}

int OutputFile::Open(std::string& error) {
  Discard();
  // Judged again: the file system may have changed since the first look.
  if (!Check(error)) return -1;
  if (standardOutput_) {
    const int fd =
        fcntl(StandardOutputAside >= 0 ? StandardOutputAside : STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      error = WithErrno("cannot write " + Quoted(path_));
      return -1;
    }
    fd_ = fd;
    return fd_;
  }
  if (stream_) {
    // Written in place: never created, truncated or followed into anything else.
    const int fd = OpenStreamInterruptibly(path_);
    if (fd < 0) {
      error = WithErrno("cannot write " + Quoted(path_));
      return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !IsStreamKind(info.st_mode)) {
      close(fd);
      error = "cannot write " + Quoted(path_) + ": it changed while the show started";
      return -1;
    }
    fd_ = fd;
    return fd_;
  }
  static unsigned counter = 0;
  const std::string pid = std::to_string(getpid());
  std::string stem = target_ + "." + pid + ".";
  // The longest temporary name: the counter's ten digits and ".tmp" after the stem.
  const std::string folder = FolderOf(target_);
  long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  if (static_cast<long>(BaseName(stem).size() + 10 + 4) > longest ||
      stem.size() + 10 + 4 >= PATH_MAX) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(std::hash<std::string>{}(BaseName(target_))));
    stem = (folder == "/" ? "" : folder) + "/.intro-" + hash + "." + pid + ".";
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = stem + std::to_string(counter++) + ".tmp";
    SignalsHeld held;
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = WithErrno("cannot write " + Quoted(path_));
      return -1;
    }
    fd_ = fd;
    temp_ = temp;
    leftover_ = RememberLeftover(temp_.c_str());
    return fd_;
  }
  error = "cannot write " + Quoted(path_) + ": no free name for a temporary file";
  return -1;
}

std::FILE* OutputFile::OpenFile(std::string& error) {
  if (Open(error) < 0) return nullptr;
  file_ = fdopen(fd_, stream_ ? "wb" : "w+b");
  if (!file_) {
    error = WithErrno("cannot write " + Quoted(path_));
    Discard();
  }
  return file_;
}

bool OutputFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + Quoted(path_) + ": it was never opened";
    return false;
  }
  bool closed;
  if (file_) {
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    closed = std::fclose(file_) == 0 && flushed;
    file_ = nullptr;
  } else {
    closed = close(fd_) == 0;
  }
  fd_ = -1;
  if (!closed) {
    error = WithErrno("cannot write " + Quoted(path_));
    Discard();
    return false;
  }
  if (!temp_.empty()) {
    // Whatever took the name's place during the show is not replaced either.
    struct stat info;
    if (lstat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      error = "cannot write " + Quoted(path_) + ": it is no longer a regular file";
      Discard();
      return false;
    }
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
      error = WithErrno("cannot write " + Quoted(path_));
      Discard();
      return false;
    }
    temp_.clear();
    ForgetLeftover(leftover_);
    leftover_ = -1;
  }
  return true;
}

void OutputFile::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    fd_ = -1;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  ForgetLeftover(leftover_);
  leftover_ = -1;
}

}  // namespace platform
