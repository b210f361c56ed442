// An audio output that records what the show heard into a 16-bit stereo 44,100 Hz WAV file.
//
// The file is an output file (machine/output_file.h), created when the show starts. A stop
// cuts the recording at the stop time exactly, so the file holds (stop - start) /
// UnitsPerSample frames for each stretch of playback: the latest tick's audio is held back
// until the next one comes or the stop says how much of it was heard. Everything is written
// in order, so a FIFO or a character device takes the recording as a stream too. The header
// goes first with the largest sizes a WAV can give (0xFFFFFFFF, "up to the end of the
// stream", as streaming tools write it); a regular file gets its exact sizes at the end,
// before it is renamed into place.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "machine/output_errors.h"
#include "machine/output_file.h"
#include "outputs/outputs.h"

namespace platform {
namespace {

constexpr std::size_t HeaderBytes = 44;
constexpr int BytesPerFrame = 4;
constexpr std::uint32_t UnknownSize = 0xFFFFFFFF;

void PutLe(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void MakeHeader(std::uint8_t (&header)[HeaderBytes], std::uint32_t riffBytes,
                std::uint32_t dataBytes) {
  constexpr std::uint8_t Fixed[24] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                      'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
  std::copy_n(Fixed, sizeof Fixed, header);
  PutLe(header + 4, riffBytes, 4);
  PutLe(header + 24, AudioRate, 4);
  PutLe(header + 28, AudioRate * BytesPerFrame, 4);
  PutLe(header + 32, BytesPerFrame, 2);
  PutLe(header + 34, 16, 2);
  std::copy_n("data", 4, header + 36);
  PutLe(header + 40, dataBytes, 4);
}

class WavRecorder final : public AudioOutput {
 public:
  explicit WavRecorder(OutputFile output) : output_(std::move(output)) {}

  void Open() override {
    if (opened_) return;
    opened_ = true;
    std::string error;
    file_ = output_.OpenFile(error);
    if (!file_) return Fail(error);
    std::uint8_t header[HeaderBytes];
    MakeHeader(header, UnknownSize, UnknownSize);
    Write(header, sizeof header);
  }

  void Start(Time start) override {
    playing_ = true;
    start_ = start;
    startFrame_ = frames_;
  }

  Time Play(const std::int16_t* samples, std::size_t frames, Time due) override {
    if (!playing_) return due;
    Open();  // when OpenOutputs did not
    if (!file_) return due;
    WritePending();
    pending_.resize(frames * BytesPerFrame);
    for (std::size_t i = 0; i < 2 * frames; ++i) {
      PutLe(&pending_[2 * i], static_cast<std::uint16_t>(samples[i]), 2);
    }
    frames_ += static_cast<std::int64_t>(frames);
    return due;
  }

  void Stop(Time at) override {
    if (!playing_) return;
    playing_ = false;
    const std::int64_t end = startFrame_ + (at - start_) / UnitsPerSample;
    // The held-back tick is cut at the stop, or (never seen: a tick is mixed before it is
    // due) silence fills up to it.
    const std::int64_t written =
        frames_ - static_cast<std::int64_t>(pending_.size()) / BytesPerFrame;
    pending_.resize(
        static_cast<std::size_t>(std::max<std::int64_t>(end - written, 0)) * BytesPerFrame, 0);
    frames_ = written + static_cast<std::int64_t>(pending_.size()) / BytesPerFrame;
    WritePending();
  }

  void Finish() override {
    if (!file_) return;
    if (playing_) Stop(Now());
    WritePending();
    if (!failed_ && !output_.IsStream()) {
      const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames_) * BytesPerFrame;
      std::uint8_t header[HeaderBytes];
      MakeHeader(header,
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(36 + dataBytes, UnknownSize)),
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, UnknownSize)));
      if (std::fseek(file_, 0, SEEK_SET) != 0) {
        Fail(internal::WithErrno("cannot write " + internal::Quoted(output_.Path())));
      }
      Write(header, sizeof header);
    }
    file_ = nullptr;
    std::string error;
    if (failed_) {
      output_.Discard();
    } else if (!output_.Commit(error)) {
      Fail(error);
    } else {
      internal::NoteKeptEarly(internal::Quoted(output_.Path()));
    }
  }

 private:
  void WritePending() {
    Write(pending_.data(), pending_.size());
    pending_.clear();
  }

  void Write(const std::uint8_t* bytes, std::size_t count) {
    if (failed_ || !file_ || count == 0) return;
    if (std::fwrite(bytes, 1, count, file_) != count) {
      Fail(internal::WithErrno("cannot write " + internal::Quoted(output_.Path())));
    }
  }

  void Fail(const std::string& error) {
    if (failed_) return;
    failed_ = true;
    // Nothing half-written stays: a temporary file goes at once.
    output_.Discard();
    file_ = nullptr;
    internal::ReportOutputError(error);
  }

  OutputFile output_;
  std::FILE* file_ = nullptr;
  bool opened_ = false;
  bool failed_ = false;
  bool playing_ = false;
  Time start_ = 0;
  std::int64_t startFrame_ = 0;        // frames recorded before this stretch of playback
  std::int64_t frames_ = 0;            // frames recorded so far, the held-back ones included
  std::vector<std::uint8_t> pending_;  // the latest tick, not yet written
};

}  // namespace

std::unique_ptr<AudioOutput> MakeWavRecorder(const std::string& path, std::string& error) {
  OutputFile output(path);
  if (!output.Check(error)) return nullptr;
  return std::make_unique<WavRecorder>(std::move(output));
}

}  // namespace platform
