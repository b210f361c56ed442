// The video file: the picture and the sound of one headless run, encoded with FFmpeg's
// libraries in one pass.
//
// Frame N of the machine is shown at N/70 s and audio sample k at k/44,100 s, both counted
// from the machine's time 0, where playback starts; the streams' time bases say so, so
// picture and sound line up to the sample.
//
// Three kinds of thread share the work. The show's thread copies each frame, with the audio
// heard up to its retrace, into the next slot of a ring. Worker threads turn the frames into
// the encoder's pictures (palette, sharp scaling, colour conversion), several at a time. One
// encoder thread takes the slots in order, encodes the audio and then the picture, and
// writes the packets. The file is an OutputFile, written through an I/O context of our own
// over its descriptor, so the temporary name and the rename (or the stream) are its rules.
#include "platform/video_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/display.h"
#include "platform/internal.h"
#include "platform/output_errors.h"
#include "platform/output_file.h"
#include "platform/sharp_scaler.h"
#include "platform/sound.h"

namespace platform {
namespace {

constexpr int NativeWidth = 320, NativeHeight = 200;
constexpr int DefaultWidth = 1440, DefaultHeight = 1080;
constexpr int SmallestSide = 16, LargestSide = 8192;
constexpr int FrameRate = 70;
constexpr unsigned MaxWorkers = 8;

using internal::Quoted;

// FFmpeg's libraries log to standard error by themselves; the capture keeps quiet and
// keeps their latest error instead, to say why something failed.
std::mutex LogMutex;
std::string LastLogError;

void KeepLogError(void* object, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(object, level, format, arguments, line, sizeof line, &prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::lock_guard lock(LogMutex);
  LastLogError = text;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string message = text;
  std::lock_guard lock(LogMutex);
  if (!LastLogError.empty()) message += " (" + LastLogError + ")";
  LastLogError.clear();
  return message;
}

const std::vector<VideoFormat> Formats = {
    // The archive copy: every frame and every sample exactly as the show made them. Every
    // frame is a key frame (so any frame decodes on its own, and several are encoded at
    // once); the range coder keeps the file at about 20 KB a frame.
    {.Extension = ".mkv",
     .Muxer = "matroska",
     .VideoEncoder = "ffv1",
     .VideoOptions = {{"level", "3"},
                      {"coder", "range_def"},
                      {"slices", "4"},
                      {"slicecrc", "1"},
                      {"g", "1"},
                      {"threads", "1"}},
     .IntraOnly = true,
     .AudioEncoder = "flac",
     .NativeByDefault = true},
    // The copy to share: plays everywhere. +faststart moves the index to the front once the
    // file is complete, so it needs a file it can go back into.
    {.Extension = ".mp4",
     .Muxer = "mp4",
     .MuxerOptions = {{"movflags", "+faststart"}},
     .VideoEncoder = "libx264",
     .Yuv420 = true,
     .VideoOptions = {{"crf", "16"}, {"preset", "superfast"}, {"g", "140"}},
     .AudioEncoder = "aac",
     .AudioBitRate = 192000,
     .NeedsSeeking = true},
    {.Extension = ".webm",
     .Muxer = "webm",
     .VideoEncoder = "libvpx-vp9",
     .Yuv420 = true,
     .VideoOptions = {{"crf", "24"},
                      {"b", "0"},
                      {"deadline", "realtime"},
                      {"cpu-used", "8"},
                      {"row-mt", "1"},
                      {"tile-columns", "2"},
                      {"threads", "8"},
                      {"g", "140"}},
     .AudioEncoder = "libopus",
     .AudioRate = 48000,
     .AudioBitRate = 128000,
     .TimesAudioBeforeItsDelay = true},
};

bool EndsWith(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = text[text.size() - suffix.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
  }
  return true;
}

// Where the picture goes in a frame of the given size: the largest 4:3 rectangle that fits,
// centred, on even pixels so that 4:2:0 chroma never straddles its edge.
FrameRect PictureIn(int width, int height) {
  int w = width, h = height;
  if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
    w = (height * 4 / 3 + 1) / 2 * 2;
  } else {
    h = (width * 3 / 4 + 1) / 2 * 2;
  }
  w = std::min(w, width);
  h = std::min(h, height);
  return {(width - w) / 4 * 2, (height - h) / 4 * 2, w, h};
}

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
bool SetOptions(void* object, const CodecOptions& options, std::string& error) {
  for (const auto& [name, value] : options) {
    const int result = av_opt_set(object, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (result < 0) {
      error = "option " + name + "=" + value + ": " + AvError(result);
      return false;
    }
  }
  return true;
}

// 0xFFRRGGBB pixels, `width` a row, into 4:2:0 video of limited range with BT.709's
// coefficients; the colours of each 2x2 block are averaged for its chroma. A scaled frame
// repeats each source pixel across several output pixels and rows, so a pair of rows like
// the pair above is copied, and a pixel or block like the one before takes its values.
void RgbToYuv420(const std::uint32_t* rgb, int width, int height, AVFrame& out) {
  // In 1/65,536: 219/255 of Kr, Kg, Kb; 224/255 of the blue and red differences.
  constexpr int YR = 11966, YG = 40254, YB = 4064;
  constexpr int UR = -6596, UG = -22189, UB = 28785;
  constexpr int VR = 28785, VG = -26145, VB = -2640;
  const auto luma = [](std::uint32_t p) {
    const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    return static_cast<std::uint8_t>(16 + ((YR * r + YG * g + YB * b + (1 << 15)) >> 16));
  };
  const auto chroma = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                         std::uint8_t& u, std::uint8_t& v) {
    const auto sum = [&](int shift) {
      return static_cast<int>(((a >> shift) & 255) + ((b >> shift) & 255) + ((c >> shift) & 255) +
                              ((d >> shift) & 255));
    };
    const int r = sum(16), g = sum(8), bl = sum(0);
    u = static_cast<std::uint8_t>(128 + ((UR * r + UG * g + UB * bl + (1 << 17)) >> 18));
    v = static_cast<std::uint8_t>(128 + ((VR * r + VG * g + VB * bl + (1 << 17)) >> 18));
  };
  const auto row = [&](int y) {
    return rgb + static_cast<std::ptrdiff_t>(std::min(y, height - 1)) * width;
  };
  const auto plane = [&](int index, int y) {
    return out.data[index] + static_cast<std::ptrdiff_t>(y) * out.linesize[index];
  };
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; y += 2) {
    const std::uint32_t* top = row(y);
    const std::uint32_t* bottom = row(y + 1);
    const bool pair = y + 1 < height;
    if (y >= 2 && pair && std::memcmp(top, row(y - 2), rowBytes) == 0 &&
        std::memcmp(bottom, row(y - 1), rowBytes) == 0) {
      std::memcpy(plane(0, y), plane(0, y - 2), static_cast<std::size_t>(width));
      std::memcpy(plane(0, y + 1), plane(0, y - 1), static_cast<std::size_t>(width));
      std::memcpy(plane(1, y / 2), plane(1, y / 2 - 1), static_cast<std::size_t>(width + 1) / 2);
      std::memcpy(plane(2, y / 2), plane(2, y / 2 - 1), static_cast<std::size_t>(width + 1) / 2);
      continue;
    }
    for (const auto& [source, target] :
         {std::pair{top, plane(0, y)}, std::pair{bottom, pair ? plane(0, y + 1) : nullptr}}) {
      if (!target) continue;
      std::uint32_t last = ~source[0];
      std::uint8_t value = 0;
      for (int x = 0; x < width; ++x) {
        if (source[x] != last) value = luma(last = source[x]);
        target[x] = value;
      }
    }
    std::uint8_t* cb = plane(1, y / 2);
    std::uint8_t* cr = plane(2, y / 2);
    // The last block whose two rows were each of one colour, and those colours.
    bool plain = false;
    std::uint32_t plainTop = 0, plainBottom = 0;
    std::uint8_t u = 0, v = 0;
    for (int x = 0; x < width; x += 2) {
      const int next = std::min(x + 1, width - 1);
      const std::uint32_t a = top[x], b = top[next], c = bottom[x], d = bottom[next];
      const bool rowsPlain = a == b && c == d;
      if (!(rowsPlain && plain && a == plainTop && c == plainBottom)) {
        chroma(a, b, c, d, u, v);
        plain = rowsPlain;
        plainTop = a;
        plainBottom = c;
      }
      cb[x / 2] = u;
      cr[x / 2] = v;
    }
  }
}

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
};

class VideoRecorder {
 public:
  VideoRecorder(OutputFile file, const VideoFormat& format, const Geometry& geometry)
      : file_(std::move(file)), format_(format), geometry_(geometry) {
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
  MusicPositionRecord heardLast_;  // the progress line's: the music has stopped by the end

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
  std::vector<std::thread> threads_;  // the workers
  std::thread encoder_;
};

bool VideoRecorder::Prepare(std::string& error) {
  av_log_set_callback(KeepLogError);
  const AVCodec* videoCodec = avcodec_find_encoder_by_name(format_.VideoEncoder.c_str());
  const AVCodec* audioCodec = avcodec_find_encoder_by_name(format_.AudioEncoder.c_str());
  if (!videoCodec || !audioCodec) {
    error = "the " + (videoCodec ? format_.AudioEncoder : format_.VideoEncoder) +
            " encoder is not in this build of FFmpeg's libavcodec";
    return false;
  }
  AVFormatContext* mux = nullptr;
  int result = avformat_alloc_output_context2(&mux, nullptr, format_.Muxer.c_str(), nullptr);
  if (result < 0 || !mux) {
    error = "FFmpeg's libavformat cannot write " + format_.Muxer + ": " + AvError(result);
    return false;
  }
  mux_.reset(mux);
  const bool globalHeader = (mux_->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  audio_.reset(avcodec_alloc_context3(audioCodec));
  packet_.reset(av_packet_alloc());
  audioFrame_.reset(av_frame_alloc());
  if (!audio_ || !packet_ || !audioFrame_) {
    error = "out of memory";
    return false;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  workers_ = geometry_.Native && !format_.IntraOnly ? 1u : std::min(cores, MaxWorkers);
  // An intra-only encoder has one instance for each worker, which encodes the frames that
  // worker converts.
  for (unsigned i = 0; i < (format_.IntraOnly ? workers_ : 1u); ++i) {
    CodecContext context(avcodec_alloc_context3(videoCodec));
    if (!context) {
      error = "out of memory";
      return false;
    }
    AVCodecContext& v = *context;
    v.width = geometry_.Width;
    v.height = geometry_.Height;
    v.sample_aspect_ratio = geometry_.PixelAspect;
    v.time_base = {1, FrameRate};
    v.framerate = {FrameRate, 1};
    v.pix_fmt = format_.Yuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_0RGB32;
    if (format_.Yuv420) {
      v.color_range = AVCOL_RANGE_MPEG;
      v.colorspace = AVCOL_SPC_BT709;
      v.color_primaries = AVCOL_PRI_BT709;
      v.color_trc = AVCOL_TRC_BT709;
    } else {
      v.color_range = AVCOL_RANGE_JPEG;
      v.colorspace = AVCOL_SPC_RGB;
      v.color_primaries = AVCOL_PRI_BT709;
      v.color_trc = AVCOL_TRC_IEC61966_2_1;
    }
    if (globalHeader) v.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!SetOptions(&v, format_.VideoOptions, error)) {
      error = "the " + format_.VideoEncoder + " encoder: " + error;
      return false;
    }
    if ((result = avcodec_open2(&v, videoCodec, nullptr)) < 0) {
      error = "cannot open the " + format_.VideoEncoder + " encoder: " + AvError(result);
      return false;
    }
    // The instances' packets go into one stream: they must describe it alike.
    if (!videos_.empty() && (v.extradata_size != videos_[0]->extradata_size ||
                             std::memcmp(v.extradata, videos_[0]->extradata,
                                         static_cast<std::size_t>(v.extradata_size)) != 0)) {
      workers_ = static_cast<unsigned>(videos_.size());
      break;
    }
    videos_.push_back(std::move(context));
  }
  AVCodecContext& v = *videos_[0];

  AVCodecContext& a = *audio_;
  a.sample_rate = format_.AudioRate;
  a.time_base = {1, format_.AudioRate};
  av_channel_layout_default(&a.ch_layout, 2);
  a.sample_fmt = audioCodec->sample_fmts ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = audioCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16) a.sample_fmt = AV_SAMPLE_FMT_S16;  // exact, when it is taken
  }
  if (format_.AudioBitRate > 0) a.bit_rate = format_.AudioBitRate;
  if (globalHeader) a.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((result = avcodec_open2(&a, audioCodec, nullptr)) < 0) {
    error = "cannot open the " + format_.AudioEncoder + " encoder: " + AvError(result);
    return false;
  }
  audioFrameSize_ = a.frame_size > 0 ? a.frame_size : 4096;

  AVChannelLayout stereo;
  av_channel_layout_default(&stereo, 2);
  SwrContext* swr = nullptr;
  result = swr_alloc_set_opts2(&swr, &a.ch_layout, a.sample_fmt, a.sample_rate, &stereo,
                               AV_SAMPLE_FMT_S16, AudioRate, 0, nullptr);
  resampler_.reset(swr);
  if (result < 0 || (result = swr_init(swr)) < 0) {
    error = "cannot convert the audio for " + format_.AudioEncoder + ": " + AvError(result);
    return false;
  }
  fifo_.reset(av_audio_fifo_alloc(a.sample_fmt, 2, audioFrameSize_ * 4));
  if (!fifo_) {
    error = "out of memory";
    return false;
  }

  videoStream_ = avformat_new_stream(mux_.get(), nullptr);
  audioStream_ = avformat_new_stream(mux_.get(), nullptr);
  if (!videoStream_ || !audioStream_ ||
      avcodec_parameters_from_context(videoStream_->codecpar, &v) < 0 ||
      avcodec_parameters_from_context(audioStream_->codecpar, &a) < 0) {
    error = "out of memory";
    return false;
  }
  videoStream_->time_base = v.time_base;
  videoStream_->avg_frame_rate = v.framerate;
  videoStream_->r_frame_rate = v.framerate;
  videoStream_->sample_aspect_ratio = v.sample_aspect_ratio;
  audioStream_->time_base = a.time_base;
  return true;
}

bool VideoRecorder::OpenFile() {
  if (opened_) return !failed_;
  opened_ = true;
  started_ = nextProgress_ = std::chrono::steady_clock::now();
  std::string error;
  const int fd = file_.Open(error);
  if (fd < 0) {
    Fail(error);
    return false;
  }
  constexpr int BufferSize = 1 << 16;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(BufferSize));
  io_ = buffer ? avio_alloc_context(buffer, BufferSize, 1, this, nullptr, WritePacket,
                                    file_.IsStream() ? nullptr : Seek)
               : nullptr;
  if (!io_) {
    av_free(buffer);
    Fail("out of memory");
    return false;
  }
  mux_->pb = io_;
  mux_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // +faststart reads the file back to move the index: through our descriptor too.
  mux_->io_open = OpenForReading;
  mux_->io_close2 = CloseReading;
  AVDictionary* options = nullptr;
  for (const auto& [name, value] : format_.MuxerOptions) {
    av_dict_set(&options, name.c_str(), value.c_str(), 0);
  }
  const int result = avformat_write_header(mux_.get(), &options);
  av_dict_free(&options);
  if (result < 0) {
    Fail("cannot write " + Quoted(file_.Path()) + ": " + AvError(result));
    return false;
  }
  StartThreads();
  return true;
}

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
  Slot& slot = NextFreeSlot();
  TakeAudio(SafeAudioEnd(), slot.Audio);
  slot.HasFrame = true;
  slot.Last = false;
  slot.Number = frame - originFrame_;
  std::copy_n(pixels, 64000, slot.Pixels.begin());
  std::copy_n(dac, 768, slot.Dac.begin());
  Queue(slot);
  ShowProgress(false);
}

void VideoRecorder::ShowProgress(bool last) {
  if (!progress_) return;
  progressShown_ = !last;
  if (!last) heardLast_ = MusicPosition();
  const auto now = std::chrono::steady_clock::now();
  if (!last && now < nextProgress_) return;
  nextProgress_ = now + std::chrono::milliseconds(250);
  const MusicPositionRecord& position = heardLast_;
  const int length = internal::SongLength();
  const double done =
      last         ? 100.0
      : length > 0 ? std::clamp(100.0 * ((position.Order - 1) * 64 + position.Row) / (length * 64),
                                0.0, 100.0)
                   : 0.0;
  const double wall = std::chrono::duration<double>(now - started_).count();
  std::fprintf(
      stderr, "\rintro: %s %3.0f%%  position %2u row %2u  %llu frames  %.1fx real time%s",
      file_.Path().c_str(), done, position.Order, position.Row,
      static_cast<unsigned long long>(framesWritten_.load()),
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
  // Cut short: a file that ends before the show does is not kept under the name, and the
  // frames still on their way are not worth encoding.
  const bool early = keep && AbortRequested() >= 0;
  if (early || !keep) dropping_ = true;
  if (encoder_.joinable()) {
    if (playing_) AudioStop(Now());
    Slot& slot = NextFreeSlot();
    TakeAudio(SafeAudioEnd(), slot.Audio);
    slot.HasFrame = false;
    slot.Last = keep && !early && !failed_;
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
    if (keep && !early && !failed_) ShowProgress(true);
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
  if (early) {
    EndProgressLine();
    if (!file_.IsStream()) {
      std::fprintf(stderr, "intro: the show ended early; the video %s was not kept\n",
                   Quoted(file_.Path()).c_str());
    }
    file_.Discard();
    return;
  }
  std::string error;
  if (!file_.Commit(error)) {
    internal::ReportOutputError("the video " + Quoted(file_.Path()) +
                                " could not be made: " + error);
  }
}

void VideoRecorder::Convert(AVCodecContext* encoder) {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(geometry_.Width) * geometry_.Height);
  // A scaler of this worker's own: scaling uses the scaler's working rows.
  SharpScaler scaler;
  if (!geometry_.Native) scaler.Configure(geometry_.Width, geometry_.Height, geometry_.Picture);
  std::unique_lock lock(mutex_);
  for (;;) {
    slotFilled_.wait(lock, [&] { return stopping_ || !toConvert_.empty(); });
    if (toConvert_.empty()) return;
    Slot& slot = *toConvert_.front();
    toConvert_.pop_front();
    lock.unlock();
    AVFrame* picture = slot.Picture.get();
    int result = dropping_ ? AVERROR_EXIT : av_frame_make_writable(picture);
    if (result >= 0) {
      if (geometry_.Native) {
        ExpandFrame(slot.Pixels.data(), slot.Dac.data(), rgb.data());
      } else {
        scaler.Scale(slot.Pixels.data(), slot.Dac.data(), rgb.data(), geometry_.Width);
      }
      if (format_.Yuv420) {
        RgbToYuv420(rgb.data(), geometry_.Width, geometry_.Height, *picture);
      } else {
        av_image_copy_plane(picture->data[0], picture->linesize[0],
                            reinterpret_cast<const std::uint8_t*>(rgb.data()), geometry_.Width * 4,
                            geometry_.Width * 4, geometry_.Height);
      }
    }
    if (result >= 0 && encoder) {
      // One frame in, its packet out: the encoder holds nothing back.
      picture->pts = static_cast<std::int64_t>(slot.Number);
      result = avcodec_send_frame(encoder, picture);
      while (result >= 0) {
        Packet packet(av_packet_alloc());
        result = packet ? avcodec_receive_packet(encoder, packet.get()) : AVERROR(ENOMEM);
        if (result >= 0) slot.Packets.push_back(std::move(packet));
      }
      if (result == AVERROR(EAGAIN)) result = slot.Packets.size() == 1 ? 0 : AVERROR_BUG;
    }
    lock.lock();
    if (result < 0 && result != AVERROR_EXIT) {
      if (failure_.empty()) {
        failure_ = "the " + format_.VideoEncoder + " encoder: " + AvError(result);
      }
      failed_ = true;
    }
    slot.State = Slot::Stage::Ready;
    slotReady_.notify_all();
  }
}

void VideoRecorder::Encode() {
  std::uint64_t next = 0;
  bool working = true;  // false after a failure: the slots are only given back
  for (;;) {
    Slot& slot = slots_[next % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      slotReady_.wait(lock, [&] { return next < queued_ && slot.State == Slot::Stage::Ready; });
    }
    working = working && !failed_ && !dropping_;
    if (working) {
      working = EncodeAudio(slot.Audio, slot.Last);
      if (working && slot.HasFrame) {
        if (format_.IntraOnly) {
          for (Packet& packet : slot.Packets) {
            if (working) working = Write(*videos_[0], videoStream_, packet.get());
          }
        } else {
          slot.Picture->pts = static_cast<std::int64_t>(slot.Number);
          working = SendVideo(slot.Picture.get());
        }
        if (working) ++framesWritten_;
      }
      slot.Packets.clear();
      if (working && slot.Last) working = CloseFile();
    }
    const bool last = !slot.HasFrame;
    {
      std::lock_guard lock(mutex_);
      slot.State = Slot::Stage::Free;
      ++next;
    }
    slotFreed_.notify_all();
    if (last) return;
  }
}

bool VideoRecorder::EncodeAudio(const std::vector<std::int16_t>& samples, bool last) {
  const int count = static_cast<int>(samples.size() / 2);
  const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
  // The samples, then (at the end) what the resampler still holds.
  for (const bool flush : {false, true}) {
    if (flush ? !last : count == 0) continue;
    const int room = swr_get_out_samples(resampler_.get(), flush ? 0 : count);
    if (room <= 0) continue;
    Frame out(av_frame_alloc());
    int result = out ? 0 : AVERROR(ENOMEM);
    if (result == 0) {
      out->format = audio_->sample_fmt;
      out->nb_samples = room;
      result = av_channel_layout_copy(&out->ch_layout, &audio_->ch_layout);
    }
    if (result >= 0) result = av_frame_get_buffer(out.get(), 0);
    if (result >= 0) {
      result = swr_convert(resampler_.get(), out->extended_data, room, flush ? nullptr : &in,
                           flush ? 0 : count);
    }
    if (result > 0) {
      result =
          av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out->extended_data), result);
    }
    if (result < 0) return Failed("the audio for " + format_.AudioEncoder, result);
  }
  while (av_audio_fifo_size(fifo_.get()) >= audioFrameSize_) {
    if (!SendAudio(audioFrameSize_)) return false;
  }
  if (!last) return true;
  // The last frame may be shorter than the others: the recording ends at its last sample.
  if (av_audio_fifo_size(fifo_.get()) > 0 && !SendAudio(av_audio_fifo_size(fifo_.get()))) {
    return false;
  }
  const int result = avcodec_send_frame(audio_.get(), nullptr);
  if (result < 0) return Failed("the " + format_.AudioEncoder + " encoder", result);
  return Drain(audio_.get(), audioStream_);
}

bool VideoRecorder::Failed(const std::string& what, int code) {
  std::lock_guard lock(mutex_);
  // A write that failed has said why already.
  if (failure_.empty()) failure_ = what + ": " + AvError(code);
  failed_ = true;
  return false;
}

bool VideoRecorder::SendAudio(int samples) {
  AVFrame* frame = audioFrame_.get();
  av_frame_unref(frame);
  frame->format = audio_->sample_fmt;
  frame->nb_samples = samples;
  frame->sample_rate = audio_->sample_rate;
  int result = av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout);
  if (result >= 0) result = av_frame_get_buffer(frame, 0);
  if (result >= 0) {
    av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), samples);
    frame->pts = audioPts_;
    audioPts_ += samples;
    result = avcodec_send_frame(audio_.get(), frame);
  }
  if (result < 0) return Failed("the " + format_.AudioEncoder + " encoder", result);
  return Drain(audio_.get(), audioStream_);
}

bool VideoRecorder::SendVideo(AVFrame* picture) {
  const int result = avcodec_send_frame(videos_[0].get(), picture);
  if (result < 0) return Failed("the " + format_.VideoEncoder + " encoder", result);
  return Drain(videos_[0].get(), videoStream_);
}

bool VideoRecorder::Drain(AVCodecContext* codec, AVStream* stream) {
  for (;;) {
    int result = avcodec_receive_packet(codec, packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return Failed("the " + std::string(codec->codec->name) + " encoder", result);
    if (!Write(*codec, stream, packet_.get())) return false;
  }
}

bool VideoRecorder::Write(const AVCodecContext& codec, AVStream* stream, AVPacket* packet) {
  // Left negative, the first packets' times would make the muxer move every stream, the
  // picture too, later by the codec's delay.
  if (stream == audioStream_ && format_.TimesAudioBeforeItsDelay && codec.initial_padding > 0) {
    const std::int64_t delay =
        av_rescale_q(codec.initial_padding, {1, codec.sample_rate}, codec.time_base);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += delay;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += delay;
  }
  av_packet_rescale_ts(packet, codec.time_base, stream->time_base);
  packet->stream_index = stream->index;
  const int result = av_interleaved_write_frame(mux_.get(), packet);
  return result >= 0 || Failed("cannot write it", result);
}

bool VideoRecorder::CloseFile() {
  if (!format_.IntraOnly) {
    const int result = avcodec_send_frame(videos_[0].get(), nullptr);
    if (result < 0) return Failed("the " + format_.VideoEncoder + " encoder", result);
    if (!Drain(videos_[0].get(), videoStream_)) return false;
  }
  int result = av_write_trailer(mux_.get());
  if (result >= 0) {
    avio_flush(io_);
    if (io_->error < 0) result = io_->error;
  }
  if (result < 0) return Failed("cannot finish it", result);
  return true;
}

int VideoRecorder::WritePacket(void* opaque, std::uint8_t* data, int size) {
  auto* self = static_cast<VideoRecorder*>(opaque);
  const int fd = self->file_.Descriptor();
  if (const int error = WriteAll(fd, data, static_cast<std::size_t>(size))) {
    std::lock_guard lock(self->mutex_);
    if (self->failure_.empty()) {
      self->failure_ = "cannot write it: " + std::string(std::strerror(error));
    }
    self->failed_ = true;
    return AVERROR(error);
  }
  return size;
}

std::int64_t VideoRecorder::Seek(void* opaque, std::int64_t offset, int whence) {
  const int fd = static_cast<VideoRecorder*>(opaque)->file_.Descriptor();
  if (whence & AVSEEK_SIZE) {
    struct stat info;
    return fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
  }
  const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// Reading the file back, from an offset of its own, while it is written.
struct Reader {
  int Fd;
  std::int64_t At = 0;
};

int ReadPacket(void* opaque, std::uint8_t* data, int size) {
  auto* reader = static_cast<Reader*>(opaque);
  for (;;) {
    const ssize_t n = pread(reader->Fd, data, static_cast<std::size_t>(size), reader->At);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    reader->At += n;
    return static_cast<int>(n);
  }
}

std::int64_t SeekReader(void* opaque, std::int64_t offset, int whence) {
  auto* reader = static_cast<Reader*>(opaque);
  struct stat info;
  if (fstat(reader->Fd, &info) != 0) return AVERROR(errno);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return info.st_size;
    case SEEK_SET:
      reader->At = offset;
      break;
    case SEEK_CUR:
      reader->At += offset;
      break;
    case SEEK_END:
      reader->At = info.st_size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  return reader->At;
}

int VideoRecorder::OpenForReading(AVFormatContext* s, AVIOContext** pb, const char*, int flags,
                                  AVDictionary**) {
  auto* self = static_cast<VideoRecorder*>(s->pb ? s->pb->opaque : nullptr);
  if (!self || (flags & AVIO_FLAG_WRITE) || self->file_.IsStream()) return AVERROR(EPERM);
  constexpr int BufferSize = 1 << 16;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(BufferSize));
  auto* reader = new (std::nothrow) Reader{self->file_.Descriptor()};
  *pb = buffer && reader
            ? avio_alloc_context(buffer, BufferSize, 0, reader, ReadPacket, nullptr, SeekReader)
            : nullptr;
  if (!*pb) {
    av_free(buffer);
    delete reader;
    return AVERROR(ENOMEM);
  }
  return 0;
}

int VideoRecorder::CloseReading(AVFormatContext*, AVIOContext* pb) {
  if (!pb) return 0;
  delete static_cast<Reader*>(pb->opaque);
  avio_context_free(&pb);
  return 0;
}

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

const std::vector<VideoFormat>& VideoFormats() {
  return Formats;
}

bool ParseVideoSize(std::string_view text, VideoSize& size, std::string& error) {
  if (text == "native") {
    size = {0, 0, true};
    return true;
  }
  const auto x = text.find('x');
  int width = 0, height = 0;
  const auto number = [](std::string_view part, int& value) {
    const auto [end, problem] = std::from_chars(part.data(), part.data() + part.size(), value);
    return problem == std::errc() && end == part.data() + part.size() && !part.empty() &&
           value >= SmallestSide && value <= LargestSide;
  };
  if (x == std::string_view::npos || !number(text.substr(0, x), width) ||
      !number(text.substr(x + 1), height)) {
    error = "--video-size wants WIDTHxHEIGHT (each from " + std::to_string(SmallestSide) + " to " +
            std::to_string(LargestSide) + ") or native, not " + Quoted(std::string(text));
    return false;
  }
  size = {width, height, false};
  return true;
}

VideoCapture MakeVideoCapture(const std::string& path, const VideoSize& size) {
  for (const VideoFormat& format : Formats) {
    if (EndsWith(path, format.Extension)) return MakeVideoCapture(path, size, format);
  }
  VideoCapture capture;
  capture.Error = "--video: " + Quoted(path) +
                  " does not end in .mkv (lossless: FFV1 and FLAC), .mp4 (H.264 and AAC) or "
                  ".webm (VP9 and Opus)";
  capture.ExitCode = 2;
  return capture;
}

VideoCapture MakeVideoCapture(const std::string& path, const VideoSize& size,
                              const VideoFormat& format) {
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
  auto recorder = std::make_shared<VideoRecorder>(std::move(file), format, geometry);
  if (!recorder->Prepare(error)) return refuse(error, 1);
  capture.Frames = std::make_unique<VideoFrames>(recorder);
  capture.Audio = std::make_unique<VideoAudio>(recorder);
  return capture;
}

}  // namespace platform
