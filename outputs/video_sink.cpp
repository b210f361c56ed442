// The video file: the picture and the sound of one headless run, encoded with FFmpeg's
// libraries in one pass.
//
// Frame N of the machine is shown at N/70 s and audio sample k at k/44,100 s, both counted
// from the machine's time 0, where playback starts (or from a capture's first frame); the
// streams' time bases say so, so picture and sound line up to the sample. At a lower rate
// the file's frame k, at k/rate s, is the machine's frame on display then.
//
// Three kinds of thread share the work. The show's thread copies each frame, with the audio
// heard up to its retrace, into the next slot of a ring (this file). Worker threads turn the
// frames into the encoder's pictures (palette, sharp scaling, colour conversion), several
// at a time (video_pictures.cpp). One encoder thread takes the slots in order, encodes the
// audio and then the picture, and writes the packets (video_muxer.cpp). The file is an
// OutputFile, written through an I/O context of our own over its descriptor, so the
// temporary name and the rename (or the stream) are its rules.
//
// This file and the two beside it are built into the video file's module (video_loader.cpp).
#include "outputs/video_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/hooks.h"
#include "machine/output_errors.h"
#include "outputs/video_pictures.h"
#include "outputs/video_recorder.h"

namespace platform {
namespace video {

using internal::Quoted;

void VideoRecorder::StartThreads() {
  slots_.resize(2 * workers_ + 2);
  for (Slot& slot : slots_) {
    slot.Picture.reset(av_frame_alloc());
    if (!slot.Picture) throw std::bad_alloc();
    slot.Picture->format = videos_[0]->pix_fmt;
    slot.Picture->width = geometry_.Width;
    slot.Picture->height = geometry_.Height;
    if (av_frame_get_buffer(slot.Picture.get(), 0) < 0) throw std::bad_alloc();
  }
  for (unsigned i = 0; i < workers_; ++i) {
    threads_.emplace_back([this, i] { Convert(format_.IntraOnly ? videos_[i].get() : nullptr); });
  }
  encoder_ = std::thread([this] { Encode(); });
}

void VideoRecorder::Fail(const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = message;
  }
  failed_ = true;
  ReportFailure();
}

void VideoRecorder::EndProgressLine() {
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
}

void VideoRecorder::ReportFailure() {
  if (reported_ || !failed_) return;
  reported_ = true;
  EndProgressLine();
  std::string message;
  {
    std::lock_guard lock(mutex_);
    message = failure_;
  }
  internal::ReportOutputError("the video " + Quoted(file_.Path()) +
                              " could not be made: " + message);
}

void VideoRecorder::FixOrigin(bool now) {
  if (originFixed_) return;
  // A capture from a point (--from) starts there: the frame on display then is the file's
  // first, at 0, and the sound goes on from the same moment, so both stay to the sample.
  // Until something is seen or heard, the quiet stretch that leads to such a point may
  // still be ahead.
  const Time from = QuietEndedAt();
  if (from < 0 && !now) return;
  originFixed_ = true;
  if (from <= 0) return;
  originFrame_ = static_cast<std::uint64_t>(from / FramePeriod);
  pendingFirst_ = static_cast<std::int64_t>(originFrame_) * FramePeriod / UnitsPerSample;
}

void VideoRecorder::AudioStart(Time start) {
  if (!OpenFile()) return;
  FixOrigin(false);
  const std::int64_t end = pendingFirst_ + static_cast<std::int64_t>(pending_.size() / 2);
  // Silence up to the stretch's first sample, so that it is heard when it was played.
  const std::int64_t first = std::max(end, start / UnitsPerSample);
  pending_.resize(pending_.size() + 2 * static_cast<std::size_t>(first - end), 0);
  playing_ = true;
  stretchStart_ = start;
  stretchFirst_ = first;
}

void VideoRecorder::AudioPlay(const std::int16_t* samples, std::size_t frames) {
  ReportFailure();
  if (!playing_ || failed_) return;
  FixOrigin(true);
  pending_.insert(pending_.end(), samples, samples + 2 * frames);
}

void VideoRecorder::AudioStop(Time at) {
  if (!playing_) return;
  playing_ = false;
  // As the WAV recording does: a stop cuts the stretch at its time exactly.
  const std::int64_t end = stretchFirst_ + (at - stretchStart_) / UnitsPerSample;
  pending_.resize(static_cast<std::size_t>(std::max<std::int64_t>(end - pendingFirst_, 0)) * 2, 0);
}

std::int64_t VideoRecorder::SafeAudioEnd() const {
  const std::int64_t end = pendingFirst_ + static_cast<std::int64_t>(pending_.size() / 2);
  if (!playing_) return end;
  return std::min(end, stretchFirst_ + (Now() - stretchStart_) / UnitsPerSample);
}

void VideoRecorder::TakeAudio(std::int64_t end, std::vector<std::int16_t>& into) {
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(end - pendingFirst_, 0));
  into.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * count));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * count));
  pendingFirst_ += static_cast<std::int64_t>(count);
}

Slot& VideoRecorder::NextFreeSlot() {
  Slot& slot = slots_[queued_ % slots_.size()];
  std::unique_lock lock(mutex_);
  slotFreed_.wait(lock, [&] { return slot.State == Slot::Stage::Free; });
  return slot;
}

void VideoRecorder::Queue(Slot& slot) {
  {
    std::lock_guard lock(mutex_);
    ++queued_;
    if (slot.HasFrame) {
      slot.State = Slot::Stage::Filled;
      toConvert_.push_back(&slot);
    } else {
      slot.State = Slot::Stage::Ready;
    }
  }
  if (slot.HasFrame) {
    slotFilled_.notify_one();
  } else {
    slotReady_.notify_all();
  }
}

void VideoRecorder::ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                              const std::uint8_t* dac) {
  if (!OpenFile()) return;
  FixOrigin(true);
  ReportFailure();
  if (failed_) return;
  // The file's frame k is shown at k/rate s: the show's frame on display then, the latest
  // that began at or before it. The show's frame n (counted from the file's start, shown at
  // n/70 s) is that for the file's frames from ceil(n * rate / 70) to the next one's first;
  // at a rate below 70, for one or for none.
  const auto n = static_cast<std::int64_t>(frame - originFrame_);
  const std::int64_t first = (n * rate_ + ShowFrameRate - 1) / ShowFrameRate;
  const std::int64_t next = ((n + 1) * rate_ + ShowFrameRate - 1) / ShowFrameRate;
  fileFrames_ = next;
  if (const char scene = CurrentScene(); scene != sceneShown_) {
    sceneShown_ = scene;
    if (scene != 0) chapters_.push_back({scene, first});
  }
  if (first == next) {
    // Not in the file: its audio goes with the next frame that is.
    ShowProgress(false);
    return;
  }
  Slot& slot = NextFreeSlot();
  TakeAudio(SafeAudioEnd(), slot.Audio);
  slot.HasFrame = true;
  slot.Last = false;
  slot.Number = static_cast<std::uint64_t>(first);
  slot.Repeat = format_.IntraOnly && queuedPicture_ &&
                std::equal(pixels, pixels + 64000, lastPixels_.begin()) &&
                std::equal(dac, dac + 768, lastDac_.begin());
  if (!slot.Repeat) {
    std::copy_n(pixels, 64000, lastPixels_.begin());
    std::copy_n(dac, 768, lastDac_.begin());
    queuedPicture_ = true;
    std::copy_n(pixels, 64000, slot.Pixels.begin());
    std::copy_n(dac, 768, slot.Dac.begin());
  }
  Queue(slot);
  ShowProgress(false);
}

namespace {

// "12:05" or "1:02:05".
std::string ClockTime(double seconds) {
  const auto whole = static_cast<long long>(std::max(seconds, 0.0) + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// "512 KiB", "21.4 MiB", "1.62 GiB".
std::string FileSize(std::uint64_t bytes) {
  char text[32];
  if (bytes < (1u << 20)) {
    std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>(bytes >> 10));
  } else if (bytes < (1ull << 30)) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1 << 30));
  }
  return text;
}

}  // namespace

void VideoRecorder::ShowProgress(bool last) {
  if (!progress_) return;
  if (!last) heardLast_ = MusicPosition();
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t frames = framesWritten_.load();
  // Nothing to say before the first frame is in the file.
  if (!last && (now < nextProgress_ || frames == 0)) return;
  progressShown_ = !last;
  nextProgress_ = now + std::chrono::milliseconds(250);
  const MusicPositionRecord& position = heardLast_;
  const int length = internal::SongLength();
  const double done =
      last         ? 100.0
      : length > 0 ? std::clamp(100.0 * ((position.Order - 1) * 64 + position.Row) / (length * 64),
                                0.0, 100.0)
                   : 0.0;
  const double wall = std::chrono::duration<double>(now - started_).count();
  // At the pace so far, from where the capture began (a capture from a point starts on).
  if (doneAtStart_ < 0) doneAtStart_ = done;
  const double since = done - doneAtStart_;
  const std::string left = last        ? "0:00"
                           : since > 0 ? ClockTime(wall * (100 - done) / since)
                                       : std::string("?");
  std::fprintf(
      stderr,
      "\rintro: %s %3.0f%%  position %2u row %2u  %llu frames  %s  %s elapsed, %s "
      "left  %.1fx real time%s",
      file_.Path().c_str(), done, position.Order, position.Row,
      static_cast<unsigned long long>(frames), FileSize(fileSize_.load()).c_str(),
      ClockTime(wall).c_str(), left.c_str(),
      wall > 0 ? Seconds(Now() - static_cast<Time>(originFrame_) * FramePeriod) / wall : 0.0,
      last ? "\n" : "   ");
  std::fflush(stderr);
}

void VideoRecorder::End(bool keep) {
  if (ended_) return;
  ended_ = true;
  if (!opened_) {
    file_.Discard();
    return;
  }
  // Cut short by an early end (a signal, Esc), the file is finished as far as it was
  // recorded and kept, as every output is.
  if (!keep) dropping_ = true;
  if (encoder_.joinable()) {
    if (playing_) AudioStop(Now());
    Slot& slot = NextFreeSlot();
    TakeAudio(SafeAudioEnd(), slot.Audio);
    slot.HasFrame = false;
    slot.Last = keep && !failed_;
    Queue(slot);
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    slotFilled_.notify_all();
    slotReady_.notify_all();
    for (std::thread& worker : threads_) worker.join();
    encoder_.join();
    threads_.clear();
    if (keep && !failed_) ShowProgress(true);
  }
  if (io_) {
    avio_context_free(&io_);
    if (mux_) mux_->pb = nullptr;
  }
  ReportFailure();
  if (failed_ || !keep) {
    file_.Discard();
    return;
  }
  std::string error;
  if (!file_.Commit(error)) {
    internal::ReportOutputError("the video " + Quoted(file_.Path()) +
                                " could not be made: " + error);
  } else {
    internal::NoteKeptEarly("the video " + Quoted(file_.Path()));
  }
}

}  // namespace video

namespace {

using internal::Quoted;
using video::DefaultHeight;
using video::DefaultWidth;
using video::Geometry;
using video::PictureIn;
using video::VideoRecorder;

class VideoFrames final : public FrameSink {
 public:
  explicit VideoFrames(std::shared_ptr<VideoRecorder> recorder) : recorder_(std::move(recorder)) {}
  void Open() override { recorder_->Open(); }
  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    recorder_->ShowFrame(frame, pixels, dac);
  }
  void Finish() override { recorder_->Finish(); }

 private:
  std::shared_ptr<VideoRecorder> recorder_;
};

class VideoAudio final : public AudioOutput {
 public:
  explicit VideoAudio(std::shared_ptr<VideoRecorder> recorder) : recorder_(std::move(recorder)) {}
  void Open() override { recorder_->Open(); }
  void Start(Time start) override { recorder_->AudioStart(start); }
  Time Play(const std::int16_t* samples, std::size_t frames, Time due) override {
    recorder_->AudioPlay(samples, frames);
    return due;
  }
  void Stop(Time at) override { recorder_->AudioStop(at); }
  void Finish() override { recorder_->Finish(); }

 private:
  std::shared_ptr<VideoRecorder> recorder_;
};

}  // namespace

VideoCapture MakeVideoCapture(const std::string& path, const VideoSize& size,
                              const VideoFormat& format, int rate) {
  VideoCapture capture;
  const auto refuse = [&](const std::string& why, int code) {
    capture.Error = "--video: " + why;
    capture.ExitCode = code;
    return std::move(capture);
  };
  Geometry geometry;
  if (size.Native || (size.Width == 0 && format.NativeByDefault)) {
    geometry.Native = true;
    geometry.PixelAspect = {5, 6};
  } else {
    geometry.Width = size.Width > 0 ? size.Width : DefaultWidth;
    geometry.Height = size.Height > 0 ? size.Height : DefaultHeight;
    geometry.Picture = PictureIn(geometry.Width, geometry.Height);
    if (format.Yuv420 && (geometry.Width % 2 != 0 || geometry.Height % 2 != 0)) {
      return refuse("a " + format.Extension + " file needs an even width and height, not " +
                        std::to_string(geometry.Width) + "x" + std::to_string(geometry.Height),
                    2);
    }
  }
  OutputFile file(path);
  std::string error;
  if (!file.Check(error)) return refuse(error, 2);
  if (file.IsStream() && format.NeedsSeeking) {
    return refuse("cannot write " + Quoted(path) + ": a " + format.Extension +
                      " file is finished by going back into it, which a pipe or device cannot "
                      "do; .mkv and .webm can be streamed",
                  2);
  }
  auto recorder = std::make_shared<VideoRecorder>(std::move(file), format, geometry, rate);
  if (!recorder->Prepare(error)) return refuse(error, 1);
  capture.Frames = std::make_unique<VideoFrames>(recorder);
  capture.Audio = std::make_unique<VideoAudio>(recorder);
  return capture;
}

// The libraries the video file is made with, as loaded (their versions, not the headers').
std::vector<std::string> VideoFileLibraryVersions() {
  const auto line = [](const char* name, unsigned version) {
    return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
  };
  return {line("libavformat", avformat_version()), line("libavcodec", avcodec_version()),
          line("libswresample", swresample_version()), line("libavutil", avutil_version())};
}

}  // namespace platform

// The module's entry (video_loader.cpp).
extern "C" void IntroVideoCapture(const std::string& path, const platform::VideoSize& size,
                                  const platform::VideoFormat& format, int rate,
                                  platform::VideoCapture& capture) {
  capture = platform::MakeVideoCapture(path, size, format, rate);
}

// The module's other entry: the versions of FFmpeg's libraries it runs with.
extern "C" void IntroVideoLibraryVersions(std::vector<std::string>& versions) {
  versions = platform::VideoFileLibraryVersions();
}
