// An audio output that records what the show heard into a 16-bit stereo 44,100 Hz WAV file.
//
// Samples are streamed to a temporary file next to the target. A stop cuts the recording at
// the stop time exactly, so the file holds (stop - start) / UnitsPerSample frames for each
// stretch of playback; at the end the header is filled in and the file renamed into place.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/output_errors.h"
#include "platform/outputs.h"

namespace platform {
namespace {

constexpr long HeaderBytes = 44;
constexpr int BytesPerFrame = 4;

void PutLe(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class WavRecorder final : public AudioOutput {
 public:
  WavRecorder(std::string path, std::string temp, std::FILE* file)
      : path_(std::move(path)), temp_(std::move(temp)), file_(file) {}
  ~WavRecorder() override { Discard(); }

  void Start(Time start) override {
    playing_ = true;
    start_ = start;
    startFrame_ = frames_;
  }

  Time Play(const std::int16_t* samples, std::size_t frames, Time due) override {
    if (!playing_ || !file_) return due;
    bytes_.resize(frames * BytesPerFrame);
    for (std::size_t i = 0; i < 2 * frames; ++i) {
      PutLe(&bytes_[2 * i], static_cast<std::uint16_t>(samples[i]), 2);
    }
    WriteAt(HeaderBytes + frames_ * BytesPerFrame, bytes_.data(), bytes_.size());
    frames_ += static_cast<std::int64_t>(frames);
    return due;
  }

  void Stop(Time at) override {
    if (!playing_) return;
    playing_ = false;
    const std::int64_t end = startFrame_ + (at - start_) / UnitsPerSample;
    if (end > frames_) {
      // Never seen in practice (a tick is mixed before it is due); keep the length exact.
      bytes_.assign(static_cast<std::size_t>(end - frames_) * BytesPerFrame, 0);
      WriteAt(HeaderBytes + frames_ * BytesPerFrame, bytes_.data(), bytes_.size());
    }
    frames_ = end;
  }

  void Finish() override {
    if (!file_) return;
    if (playing_) Stop(Now());
    std::uint8_t header[HeaderBytes] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                        'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
    const auto dataBytes = static_cast<std::uint32_t>(frames_ * BytesPerFrame);
    PutLe(header + 4, 36 + dataBytes, 4);
    PutLe(header + 24, AudioRate, 4);
    PutLe(header + 28, AudioRate * BytesPerFrame, 4);
    PutLe(header + 32, BytesPerFrame, 2);
    PutLe(header + 34, 16, 2);
    std::copy_n("data", 4, header + 36);
    PutLe(header + 40, dataBytes, 4);
    WriteAt(0, header, sizeof header);
    if (!failed_ && std::fflush(file_) != 0) Fail("cannot write " + path_);
    if (!failed_ && ftruncate(fileno(file_), HeaderBytes + frames_ * BytesPerFrame) != 0) {
      Fail("cannot write " + path_);
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!failed_ && !closed) Fail("cannot write " + path_);
    if (!failed_ && std::rename(temp_.c_str(), path_.c_str()) != 0) {
      Fail("cannot write " + path_);
    }
    if (failed_) std::remove(temp_.c_str());
  }

 private:
  void WriteAt(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
    if (failed_) return;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, count, file_) != count) {
      Fail("cannot write " + path_);
    }
  }

  void Fail(const std::string& what) {
    failed_ = true;
    internal::ReportOutputError(internal::WithErrno(what));
  }

  void Discard() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temp_.c_str());
  }

  std::string path_, temp_;
  std::FILE* file_;
  bool failed_ = false;
  bool playing_ = false;
  Time start_ = 0;
  std::int64_t startFrame_ = 0;  // frames recorded before this stretch of playback
  std::int64_t frames_ = 0;      // frames kept so far; the next write goes here
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeWavRecorder(const std::string& path) {
  const std::string temp = path + ".tmp";
  const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  std::FILE* file = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
  if (!file) {
    std::fprintf(stderr, "intro: %s\n", internal::WithErrno("cannot create " + path).c_str());
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return std::make_unique<WavRecorder>(path, temp, file);
}

}  // namespace platform
