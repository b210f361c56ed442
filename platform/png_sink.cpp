// A frame sink that writes every frame as an indexed PNG, named by its frame number.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/display.h"
#include "platform/output_errors.h"
#include "platform/output_file.h"
#include "platform/outputs.h"
#include "png_io.h"

namespace platform {
namespace {

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Gives "out" for "out/frames", "/" for "/frames" and "." for a bare name.
std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether frames can go into `dir`: an existing directory (or a link to one) that we may
// write into, or a missing name in a folder that may take it.
bool CheckFramesFolder(const std::string& dir, bool& missing, std::string& error) {
  struct stat info;
  missing = false;
  // stat follows links, so a link to a directory is judged by its target.
  if (stat(dir.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      error = internal::WithErrno("cannot write frames into " + Quoted(dir));
      return false;
    }
    struct stat link;
    // stat found nothing but the name itself exists, so it is a dangling link, on which mkdir
    // would fail.
    if (lstat(dir.c_str(), &link) == 0) {
      error = "cannot write frames into " + Quoted(dir) + ": it is a symbolic link to nothing";
      return false;
    }
    const std::string parent = ParentOf(dir);
    struct stat up;
    // Tested separately because a successful stat leaves no errno to explain this case.
    if (stat(parent.c_str(), &up) == 0 && !S_ISDIR(up.st_mode)) {
      error = "cannot make " + Quoted(dir) + ": " + Quoted(parent) + " is not a directory";
      return false;
    }
    // Adding an entry to a folder takes both write and search permission. Either call sets errno
    // for the message when it fails.
    if (stat(parent.c_str(), &up) != 0 || access(parent.c_str(), W_OK | X_OK) != 0) {
      error = internal::WithErrno("cannot make " + Quoted(dir));
      return false;
    }
    missing = true;
    return true;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = "cannot write frames into " + Quoted(dir) + ": it is not a directory";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    error = internal::WithErrno("cannot write frames into " + Quoted(dir));
    return false;
  }
  return true;
}

// Writes one file per frame. The first failure sets failed_ for good, so later frames are dropped
// and the error is reported once.
class PngSink final : public FrameSink {
 public:
  explicit PngSink(std::string directory) : directory_(std::move(directory)) {
    image_.Width = 320;
    image_.Height = 200;
    image_.Pixels.resize(64000);
    image_.Colours.resize(256);
  }

  void Open() override {
    if (opened_) return;
    // Set before the work, so a failed opening is not repeated when ShowFrame calls Open for each
    // frame.
    opened_ = true;
    bool missing = false;
    std::string error;
    if (!CheckFramesFolder(directory_, missing, error)) return Fail(error);
    // EEXIST is accepted because the folder may have appeared since the check; the second check
    // below decides whether what is there can be used.
    if (missing && mkdir(directory_.c_str(), 0777) != 0 && errno != EEXIST) {
      return Fail(internal::WithErrno("cannot make " + Quoted(directory_)));
    }
    if (missing && !CheckFramesFolder(directory_, missing, error)) return Fail(error);
  }

  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    Open();
    if (failed_) return;
    image_.Pixels.assign(pixels, pixels + 64000);
    for (int i = 0; i < 256; ++i) {
      // The DAC holds three levels per colour, so colour 255 reads bytes 765 to 767.
      image_.Colours[i] = {Level8(dac[3 * i]), Level8(dac[3 * i + 1]), Level8(dac[3 * i + 2])};
    }
    char name[32];
    // Frame 7 becomes "/frame-000007.png". Six digits is a minimum width, and even a 20-digit
    // number fills the 32 bytes exactly, with its terminator.
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame));
    OutputFile output(directory_ + name);
    std::string error;
    std::FILE* file = output.OpenFile(error);
    if (!file) return Fail(error);
    if (!WriteIndexedPng(file, image_, error)) {
      return Fail("cannot write " + Quoted(output.Path()) + ": " + error);
    }
    // Reached only once the whole image has been written, so a failed write is never committed.
    if (!output.Commit(error)) return Fail(error);
  }

 private:
  void Fail(const std::string& error) {
    failed_ = true;
    internal::ReportOutputError("cannot write frames: " + error);
  }

  std::string directory_;
  IndexedImage image_;
  bool opened_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> MakePngSink(const std::string& directory, std::string& error) {
  const std::string dir = directory.empty() ? "." : directory;
  bool missing = false;
  // Checks early so that a bad name is refused before the show starts. Nothing is created here,
  // and Open checks again because the folder may have changed by then.
  if (!CheckFramesFolder(dir, missing, error)) return nullptr;
  return std::make_unique<PngSink>(dir);
}

}  // namespace platform
