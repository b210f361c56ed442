// A frame sink that writes every frame as an indexed PNG, named by its frame number.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/display.h"
#include "platform/output_errors.h"
#include "platform/outputs.h"
#include "png_io.h"

namespace platform {
namespace {

class PngSink final : public FrameSink {
 public:
  explicit PngSink(std::string directory) : directory_(std::move(directory)) {
    image_.Width = 320;
    image_.Height = 200;
    image_.Pixels.resize(64000);
    image_.Colours.resize(256);
  }

  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    if (failed_) return;
    image_.Pixels.assign(pixels, pixels + 64000);
    for (int i = 0; i < 256; ++i) {
      image_.Colours[i] = {Level8(dac[3 * i]), Level8(dac[3 * i + 1]), Level8(dac[3 * i + 2])};
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame));
    std::string error;
    if (!WriteIndexedPng(directory_ + name, image_, error)) {
      failed_ = true;
      internal::ReportOutputError("cannot write frames: " + error);
    }
  }

 private:
  std::string directory_;
  IndexedImage image_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> MakePngSink(const std::string& directory) {
  const std::string dir = directory.empty() ? "." : directory;
  struct stat info;
  if (stat(dir.c_str(), &info) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0) {
      std::fprintf(stderr, "intro: %s\n", internal::WithErrno("cannot make " + dir).c_str());
      return nullptr;
    }
  } else if (!S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "intro: %s is not a directory\n", dir.c_str());
    return nullptr;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "intro: %s\n", internal::WithErrno("cannot write into " + dir).c_str());
    return nullptr;
  }
  return std::make_unique<PngSink>(dir);
}

}  // namespace platform
