// What the video file's parts share: FFmpeg's objects, the frame's geometry, the slots of
// the ring and the recorder that owns them. The recorder's work is in three files: the
// show's side (video_sink.cpp), the picture workers (video_pictures.cpp) and the encoders
// with the muxing thread (video_muxer.cpp).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "machine/output_file.h"
#include "machine/sound.h"
#include "outputs/frame_expansion.h"
#include "outputs/video_sink.h"

namespace platform::video {

constexpr int NativeWidth = 320, NativeHeight = 200;
constexpr int DefaultWidth = 1440, DefaultHeight = 1080;
constexpr unsigned MaxWorkers = 8;

// FFmpeg's libraries log to standard error by themselves; the capture keeps quiet and
// keeps their latest error instead, to say why something failed.
void KeepLogError(void* object, int level, const char* format, va_list arguments);
// The error's text, with the latest one logged.
std::string AvError(int code);

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FormatContextFree {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// Sets each option on the context or, failing that, on its private options.
bool SetOptions(void* object, const CodecOptions& options, std::string& error);

// The frame size and the picture's place in it.
struct Geometry {
  int Width = NativeWidth, Height = NativeHeight;
  AVRational PixelAspect{1, 1};
  bool Native = false;
  FrameRect Picture{0, 0, NativeWidth, NativeHeight};
};

// One frame of the show on its way to the file, with the audio heard before it.
struct Slot {
  enum class Stage { Free, Filled, Ready };
  Stage State = Stage::Free;
  std::vector<std::int16_t> Audio;  // interleaved stereo, at 44,100 Hz
  bool HasFrame = false;
  bool Last = false;         // the end of the file: drain the encoders and write the index
  std::uint64_t Number = 0;  // the frame's place in the file (0 at the file's start)
  std::vector<std::uint8_t> Pixels = std::vector<std::uint8_t>(64000);
  std::vector<std::uint8_t> Dac = std::vector<std::uint8_t>(768);
  Frame Picture;                // in the encoder's size and format
  std::vector<Packet> Packets;  // the picture encoded, when a worker encodes it
  // The same pixels and palette as the file's frame before it: with an intra-only encoder,
  // which codes each frame by itself, its packet is that frame's, written again.
  bool Repeat = false;
};

class VideoRecorder {
 public:
  VideoRecorder(OutputFile file, const VideoFormat& format, const Geometry& geometry, int rate)
      : file_(std::move(file)), format_(format), geometry_(geometry), rate_(rate) {
    progress_ = isatty(STDERR_FILENO) == 1;
  }
  ~VideoRecorder() { End(false); }
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Opens the encoders and prepares the container; nothing is written yet.
  bool Prepare(std::string& error);

  // The show's thread. The file is made when the show starts (Open), or at the first frame
  // or sound if that comes first.
  void Open() { OpenFile(); }
  void AudioStart(Time start);
  void AudioPlay(const std::int16_t* samples, std::size_t frames);
  void AudioStop(Time at);
  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels, const std::uint8_t* dac);
  // The moment the file starts at: 0, or for a capture from a point of the show, the start
  // of the frame on display there; `now`: something is seen or heard, so it is known.
  void FixOrigin(bool now);
  void Finish() { End(true); }

 private:
  bool OpenFile();
  void StartThreads();
  void End(bool keep);
  void ReportFailure();
  void Fail(const std::string& message);
  void ShowProgress(bool last);
  void EndProgressLine();
  // Samples heard so far that no later stop can cut: those before the clock's present.
  std::int64_t SafeAudioEnd() const;
  void TakeAudio(std::int64_t end, std::vector<std::int16_t>& into);
  Slot& NextFreeSlot();
  void Queue(Slot& slot);

  // Worker threads; with an intra-only encoder, each encodes the frames it converts.
  void Convert(AVCodecContext* encoder);
  // The encoder thread.
  void Encode();
  bool EncodeAudio(const std::vector<std::int16_t>& samples, bool last);
  // Records the first failure; returns false.
  bool Failed(const std::string& what, int code);
  bool SendAudio(int samples);
  bool SendVideo(AVFrame* picture);
  bool Drain(AVCodecContext* codec, AVStream* stream);
  bool Write(const AVCodecContext& codec, AVStream* stream, AVPacket* packet);
  // Puts the scenes' chapters into the container; before the trailer, which writes them.
  bool AddChapters();
  bool CloseFile();

  // Our I/O context over the file's descriptor.
  static int WritePacket(void* opaque, std::uint8_t* data, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);
  static int OpenForReading(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                            AVDictionary** options);
  static int CloseReading(AVFormatContext* s, AVIOContext* pb);

  OutputFile file_;
  const VideoFormat format_;
  const Geometry geometry_;
  const int rate_;  // the file's frames a second

  std::vector<CodecContext> videos_;  // one, or one for each worker when intra-only
  CodecContext audio_;
  unsigned workers_ = 1;
  FormatContext mux_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVIOContext* io_ = nullptr;
  std::unique_ptr<SwrContext, SwrFree> resampler_;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
  Frame audioFrame_;
  Packet packet_;
  std::int64_t audioPts_ = 0;
  int audioFrameSize_ = 0;

  // The show's thread only.
  bool opened_ = false, ended_ = false, reported_ = false;
  bool playing_ = false;
  Time stretchStart_ = 0;          // when the current stretch of playback began
  std::int64_t stretchFirst_ = 0;  // its first sample's number
  std::int64_t pendingFirst_ = 0;  // the number of pending_'s first sample
  bool originFixed_ = false;
  std::uint64_t originFrame_ = 0;      // the frame shown at 0 in the file
  std::vector<std::int16_t> pending_;  // heard, not yet handed to the encoder thread
  bool progress_ = false;              // standard error is a terminal
  bool progressShown_ = false;         // and the progress line is on it, unfinished
  std::chrono::steady_clock::time_point started_, nextProgress_;
  double doneAtStart_ = -1;        // the share of the show done when the progress line began
  MusicPositionRecord heardLast_;  // the progress line's: the music has stopped by the end
  // The scenes shown in the file, each from its first frame (the one running at the file's
  // start from 0). Written by the show's thread before it queues the last slot, read by
  // the encoder thread after it takes that slot.
  struct Chapter {
    char Scene;
    std::int64_t Start;  // in the file's frames
  };
  std::vector<Chapter> chapters_;
  char sceneShown_ = 0;
  std::int64_t fileFrames_ = 0;  // frames in the file so far
  // The frame last put in the file, to tell a repeat of it.
  bool queuedPicture_ = false;
  std::vector<std::uint8_t> lastPixels_ = std::vector<std::uint8_t>(64000);
  std::vector<std::uint8_t> lastDac_ = std::vector<std::uint8_t>(768);
  // The encoder thread's: the packet of the last frame encoded, in the encoder's times.
  Packet lastPacket_;

  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable slotFilled_, slotReady_, slotFreed_;
  std::vector<Slot> slots_;
  std::deque<Slot*> toConvert_;
  std::uint64_t queued_ = 0;  // slots handed over since the start
  bool stopping_ = false;
  std::string failure_;  // the first failure of the encoder thread
  std::atomic<bool> failed_{false};
  std::atomic<bool> dropping_{false};  // the file will not be kept: encode nothing more
  std::atomic<std::uint64_t> framesWritten_{0};
  // The file's size so far, for the progress line; the encoder thread's place in it.
  std::atomic<std::uint64_t> fileSize_{0};
  std::uint64_t writtenTo_ = 0;
  std::vector<std::thread> threads_;  // the workers
  std::thread encoder_;
};

}  // namespace platform::video
