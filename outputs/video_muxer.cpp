// The encoders, the container and the muxing thread: the thread takes the slots in order,
// encodes the audio heard before each frame and then the frame, and writes the packets into
// the file through an I/O context of our own over the output file's descriptor.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "machine/output_errors.h"
#include "outputs/video_recorder.h"

namespace platform::video {
namespace {

using internal::Quoted;

// FFmpeg's libraries log to standard error by themselves; the capture keeps quiet and
// keeps their latest error instead, to say why something failed.
std::mutex LogMutex;
// Kept by KeepLogError, read and cleared by AvError, both under LogMutex. Failed calls AvError
// with the recorder's mutex_ held, so nothing that holds LogMutex may take mutex_.
std::string LastLogError;

// The memory the ring, the workers' buffers and their encoders may take, frames of any size.
constexpr std::size_t PictureBudget = std::size_t{1536} << 20;

// How many workers the frames leave room for: each worker has a frame of its own in RGB, two
// slots of the ring and, with an intra-only encoder, an encoder; the ring has two more.
unsigned WorkersFor(const Geometry& geometry, const VideoFormat& format, unsigned most) {
  // At 1920x1080 in 4:2:0 a picture is 3,110,400 bytes, the two spare slots 6,220,800 and a worker
  // 14,515,200, so 110 workers would fit and `most` decides; at 3840x2160, 27 fit.
  const std::size_t pixels = static_cast<std::size_t>(geometry.Width) * geometry.Height;
  const std::size_t picture = format.Yuv420 ? pixels * 3 / 2 : pixels * 4;
  const std::size_t ring = 2 * picture,
                    worker = 4 * pixels + 2 * picture +
                             (format.IntraOnly ? format.EncoderBytesPerPixel * pixels : 0);
  const std::size_t fit = ring < PictureBudget ? (PictureBudget - ring) / worker : 0;
  // One worker is kept even when the budget has no room for it; `most` must be at least 1, or
  // clamp's bounds cross.
  return static_cast<unsigned>(std::clamp<std::size_t>(fit, 1, most));
}

// FFV1 cuts a frame into slices, rows and columns of them (at least as many columns as rows,
// fewer than twice as many), and codes one slice of at most 2^27 / 27 pixels: 4 slices up
// to about 20 Mpixel, then the fewest that fit.
int FfvSlices(int width, int height) {
  for (int rows = 1; rows < 32; ++rows) {
    for (int columns = rows; columns < 2 * rows; ++columns) {
      // Both sides are rounded up, so the largest slice is the one measured. 7680x4320 fails with
      // 2 rows (3 columns still leave 2560x2160) and passes with 3 by 3, at 2560x1440: 9 slices.
      const std::int64_t sliceWidth = (width + columns - 1) / columns;
      const std::int64_t sliceHeight = (height + rows - 1) / rows;
      if (columns * rows >= 4 && sliceWidth * sliceHeight * 9 * 3 <= (std::int64_t{8} << 24)) {
        return columns * rows;
      }
    }
  }
  return 4;
}

}  // namespace

// FFmpeg's log callback, which threads of its own may call too, hence the lock. Lower levels are
// graver, so anything above AV_LOG_ERROR is dropped; each error replaces the one before.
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

// Taking the logged line also clears it, so that a later, unrelated failure does not repeat it.
// With nothing logged, the message is just FFmpeg's text for the code.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string message = text;
  std::lock_guard lock(LogMutex);
  if (!LastLogError.empty()) message += " (" + LastLogError + ")";
  LastLogError.clear();
  return message;
}

// Sets each option on the context or, failing that, on its private options.
bool SetOptions(void* object, const CodecOptions& options, std::string& error) {
  // Options are set in list order, so a later entry with the same name wins; the first one refused
  // ends the loop with those before it already set.
  for (const auto& [name, value] : options) {
    const int result = av_opt_set(object, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (result < 0) {
      error = "option " + name + "=" + value + ": " + AvError(result);
      return false;
    }
  }
  return true;
}

// Builds all that needs no output file: muxer, encoders, resampler, FIFO and streams. Each goes to
// an owner as it is made, so an early return has nothing to free by hand.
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
  // Such formats want the codec headers once, in the file's header, rather than in the packets.
  // The encoders must know before they are opened, so the flag is set ahead of avcodec_open2.
  const bool globalHeader = (mux_->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  audio_.reset(avcodec_alloc_context3(audioCodec));
  packet_.reset(av_packet_alloc());
  audioFrame_.reset(av_frame_alloc());
  if (!audio_ || !packet_ || !audioFrame_) {
    error = "out of memory";
    return false;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  workers_ = geometry_.Native && !format_.IntraOnly
                 ? 1u
                 : WorkersFor(geometry_, format_, std::min(cores, MaxWorkers));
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
    // Times count frames: a slot's number is its pts, so at 60 frames a second frame 90 is shown
    // at 1.5 seconds.
    v.time_base = {1, rate_};
    v.framerate = {rate_, 1};
    // 0RGB32 is one native 32-bit word a pixel with red in bits 16 to 23, the layout of Convert's
    // RGB buffer, which can therefore be copied as it is.
    v.pix_fmt = format_.Yuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_0RGB32;
    if (format_.Yuv420) {
      // Limited range and BT.709 are what RgbToYuv420's constants produce; these fields only
      // describe the picture, so the two must change together.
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
    // A copy, since the value of "slices" is replaced below. The large-frame options go at the end
    // so that they override earlier ones of the same name.
    CodecOptions options = format_.VideoOptions;
    if (static_cast<std::size_t>(v.width) * v.height > LargeFrame) {
      options.insert(options.end(), format_.LargeFrameOptions.begin(),
                     format_.LargeFrameOptions.end());
    }
    for (auto& [name, value] : options) {
      if (name == "slices") value = std::to_string(FfvSlices(v.width, v.height));
    }
    if (!SetOptions(&v, options, error)) {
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
      // The instance that differs is dropped and the workers are cut to those already kept: if the
      // third differs, two remain. The first is never compared, so at least one stays.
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
  // Encoders that take frames of any size, such as those for PCM, leave frame_size at 0; the audio
  // is then cut into pieces of 4,096 samples.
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
  // Only a wish: avformat_write_header may choose another time base, which is why Write rescales
  // to the stream's.
  videoStream_->time_base = v.time_base;
  videoStream_->avg_frame_rate = v.framerate;
  videoStream_->r_frame_rate = v.framerate;
  videoStream_->sample_aspect_ratio = v.sample_aspect_ratio;
  audioStream_->time_base = a.time_base;
  return true;
}

// Tried once: opened_ is set before the attempt, so later calls just report whether the recording
// has failed. The threads start last, because they write packets and the header must come first.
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
  // A stream gets no seek callback, so the muxer sees an output it cannot go back in. `this` comes
  // back to the callbacks as their opaque pointer.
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

// The encoder thread. Workers may finish slots in any order; waiting for number `next` alone puts
// them back in sequence. After a failure it goes on taking and freeing slots, or whoever waits for
// a free one would be stuck.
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
          // An intra-only packet decodes on its own, so the last one can stand for an unchanged
          // picture with only its times replaced.
          if (slot.Repeat && lastPacket_) {
            Packet copy(av_packet_clone(lastPacket_.get()));
            working = copy || Failed("its picture", AVERROR(ENOMEM));
            if (working) {
              copy->pts = copy->dts = static_cast<std::int64_t>(slot.Number);
              working = Write(*videos_[0], videoStream_, copy.get());
            }
          }
          for (Packet& packet : slot.Packets) {
            if (working) {
              // Cloned before the write, since av_interleaved_write_frame takes over the packet's
              // data and leaves it blank.
              lastPacket_.reset(av_packet_clone(packet.get()));
              working = lastPacket_ || Failed("its picture", AVERROR(ENOMEM));
            }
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
    // Read before the slot is freed, as it may be refilled at once after that. A slot without a
    // frame ends the thread; the file is finished only if Last was set too.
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

// Samples are interleaved stereo, so 1,470 values are 735 pairs. The FIFO sits between resampler
// and encoder because the amounts that come in need not match the encoder's frame size.
bool VideoRecorder::EncodeAudio(const std::vector<std::int16_t>& samples, bool last) {
  const int count = static_cast<int>(samples.size() / 2);
  const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
  // The samples, then (at the end) what the resampler still holds.
  for (const bool flush : {false, true}) {
    if (flush ? !last : count == 0) continue;
    // An upper bound that counts what the resampler holds back; swr_convert returns what it really
    // wrote, and only that goes into the FIFO.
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
  // With frames of 1,024 samples and 2,500 waiting, two go out and 452 stay for the next call.
  while (av_audio_fifo_size(fifo_.get()) >= audioFrameSize_) {
    if (!SendAudio(audioFrameSize_)) return false;
  }
  if (!last) return true;
  // The last frame may be shorter than the others: the recording ends at its last sample.
  if (av_audio_fifo_size(fifo_.get()) > 0 && !SendAudio(av_audio_fifo_size(fifo_.get()))) {
    return false;
  }
  // A null frame tells the encoder that no more comes; Drain then collects the delayed packets up
  // to the end of the stream.
  const int result = avcodec_send_frame(audio_.get(), nullptr);
  if (result < 0) return Failed("the " + format_.AudioEncoder + " encoder", result);
  return Drain(audio_.get(), audioStream_);
}

// Always returns false, so that callers can return it or chain it after ||. It takes mutex_, so it
// must not be called with that held.
bool VideoRecorder::Failed(const std::string& what, int code) {
  std::lock_guard lock(mutex_);
  // A write that failed has said why already.
  if (failure_.empty()) failure_ = what + ": " + AvError(code);
  failed_ = true;
  return false;
}

// `samples` must not exceed what the FIFO holds, which EncodeAudio sees to. The frame gets a new
// buffer each time because the encoder may still refer to the last one.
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

// EAGAIN means the encoder wants more input, EOF that it has been flushed; both are the normal
// end. packet_ can serve both streams, since it is empty again after each write.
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
    // With a padding of 1,024 samples and a time base of one sample, a first packet at -1,024
    // moves to 0.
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

// Must run before av_write_trailer, the muxer's last chance to write chapters. The array and its
// entries come from FFmpeg's allocator because the muxer's context frees them.
bool VideoRecorder::AddChapters() {
  // What a player's chapter list shows for each scene.
  static constexpr const char* Titles[] = {
      "Picture reveal",      "Glass cubes", "Lit logos", "Cloud scroller and terrain flight",
      "Ring of lit spheres", "Ripple field"};
  if (chapters_.empty()) return true;
  mux_->chapters = static_cast<AVChapter**>(av_calloc(chapters_.size(), sizeof(AVChapter*)));
  if (!mux_->chapters) return Failed("its chapters", AVERROR(ENOMEM));
  for (std::size_t i = 0; i < chapters_.size(); ++i) {
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!chapter) return Failed("its chapters", AVERROR(ENOMEM));
    // Counted as soon as it is attached, so the context frees it even if a later step fails.
    mux_->chapters[mux_->nb_chapters++] = chapter;
    const char scene = chapters_[i].Scene;
    chapter->id = static_cast<std::int64_t>(i) + 1;
    chapter->time_base = videos_[0]->time_base;
    chapter->start = chapters_[i].Start;
    // Starts of 0 and 300 in a file of 500 frames give chapters from 0 to 300 and from 300 to 500.
    chapter->end = i + 1 < chapters_.size() ? chapters_[i + 1].Start : fileFrames_;
    // Scene 'B' gives "B: Glass cubes"; a character outside A to F stands alone. Titles needs an
    // entry for each letter of that range.
    const std::string title =
        std::string(1, scene) +
        (scene >= 'A' && scene <= 'F' ? std::string(": ") + Titles[scene - 'A'] : "");
    const int result = av_dict_set(&chapter->metadata, "title", title.c_str(), 0);
    if (result < 0) return Failed("its chapters", result);
  }
  return true;
}

// EncodeAudio has flushed the audio encoder by now. The video encoder follows, unless it is
// intra-only: its workers already took each packet out. The trailer must come after the last
// packet.
bool VideoRecorder::CloseFile() {
  if (!format_.IntraOnly) {
    const int result = avcodec_send_frame(videos_[0].get(), nullptr);
    if (result < 0) return Failed("the " + format_.VideoEncoder + " encoder", result);
    if (!Drain(videos_[0].get(), videoStream_)) return false;
  }
  if (!AddChapters()) return false;
  int result = av_write_trailer(mux_.get());
  if (result >= 0) {
    avio_flush(io_);
    // avio_flush returns nothing, so a last write that failed shows only here.
    if (io_->error < 0) result = io_->error;
  }
  if (result < 0) return Failed("cannot finish it", result);
  return true;
}

// Called by libavformat when io_'s buffer is to be written out. It takes mutex_, so no muxer call
// may be made with that held. The system's reason is recorded here because Failed keeps the first
// one.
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
  self->writtenTo_ += static_cast<std::uint64_t>(size);
  // The size is the furthest point reached: after seeking back to 40 in a file of 1,000 bytes and
  // writing 4, writtenTo_ is 44 and fileSize_ stays 1,000.
  if (self->writtenTo_ > self->fileSize_) self->fileSize_ = self->writtenTo_;
  return size;
}

std::int64_t VideoRecorder::Seek(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<VideoRecorder*>(opaque);
  const int fd = self->file_.Descriptor();
  if (whence & AVSEEK_SIZE) {
    struct stat info;
    return fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
  }
  // lseek does not know FFmpeg's force flag, so it is masked off.
  const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
  if (at < 0) return AVERROR(errno);
  self->writtenTo_ = static_cast<std::uint64_t>(at);
  return at;
}

namespace {

// Reading the file back, from an offset of its own, while it is written.
struct Reader {
  int Fd;
  std::int64_t At = 0;
};

int ReadPacket(void* opaque, std::uint8_t* data, int size) {
  auto* reader = static_cast<Reader*>(opaque);
  for (;;) {
    // pread leaves the descriptor's own offset alone; read would shift the place where WritePacket
    // writes next.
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
  // Asked on each call, since the file may have grown. An offset of -100 from the end of 1,000
  // bytes gives 900.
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

}  // namespace

// The name is ignored: the one file this opens is the one being written, found through the opaque
// pointer OpenFile gave io_. Writing is refused, and so are streams, which cannot be read back.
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

// The descriptor stays open, being only borrowed from file_.
int VideoRecorder::CloseReading(AVFormatContext*, AVIOContext* pb) {
  if (!pb) return 0;
  delete static_cast<Reader*>(pb->opaque);
  avio_context_free(&pb);
  return 0;
}

}  // namespace platform::video
