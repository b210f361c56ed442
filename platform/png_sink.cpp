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

// A frame as an indexed image: the pixels and the DAC's levels brought to 8 bits.
void FillFrameImage(IndexedImage& image, const std::uint8_t* pixels, const std::uint8_t* dac) {
  image.Width = 320;
  image.Height = 200;
  image.Pixels.assign(pixels, pixels + 64000);
  image.Colours.resize(256);
  for (int i = 0; i < 256; ++i) {
    image.Colours[i] = {Level8(dac[3 * i]), Level8(dac[3 * i + 1]), Level8(dac[3 * i + 2])};
  }
}

class PngSink final : public FrameSink {
 public:
  explicit PngSink(std::string directory) : directory_(std::move(directory)) {}

  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    if (failed_) return;
    FillFrameImage(image_, pixels, dac);
    std::string error;
    if (!WriteIndexedPng(directory_ + "/" + FrameFileName(frame), image_, error)) {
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

std::string FrameFileName(std::uint64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
  return name;
}

bool SaveFramePng(const std::string& path, const std::uint8_t* pixels, const std::uint8_t* dac,
                  std::string& error) {
  OutputFile output(path);
  std::FILE* file = output.Check(error) ? output.OpenFile(error) : nullptr;
  if (!file) return false;
  IndexedImage image;
  FillFrameImage(image, pixels, dac);
  if (!WriteIndexedPng(file, image, error)) {
    error = "cannot write " + path;
    output.Discard();
    return false;
  }
  return output.Commit(error);
}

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
