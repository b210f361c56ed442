// Reads a video file back with libavformat and libavcodec, for the video file's tests: the
// streams' parameters, every picture as 0x..RRGGBB pixels with its frame number, and the
// audio as 16-bit samples.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace intro_test {

struct VideoStreams {
  std::string VideoCodec, AudioCodec;
  int Width = 0, Height = 0;
  AVRational PixelAspect{0, 1}, FrameRate{0, 1};
  int SampleRate = 0, Channels = 0;
  double Duration = 0;                // the container's, in seconds
  double FirstPicture = -1;           // when the first picture is shown, in seconds
  double AudioStart = 0;              // when the first sample is heard, in seconds
  double AudioDuration = 0;           // the audio stream's length, in seconds
  std::uint64_t Frames = 0;           // pictures decoded (or counted: see ReadVideo)
  std::vector<std::int64_t> Numbers;  // their frame numbers, in no particular order
  std::vector<std::int16_t> Samples;  // interleaved, at SampleRate
};

using PictureCallback =
    std::function<void(std::int64_t number, const std::vector<std::uint32_t>& rgb)>;

// Decodes the whole file; `onPicture` (when given) sees every picture with its frame number
// (its time times `rate`, rounded). False, with the reason in `error`, when the file cannot
// be read.
//
// A file of key frames alone (the archive copy) decodes with `decoders` video decoders side
// by side, each on a thread of its own taking every decoders-th distinct picture: FFV1
// decodes a picture in milliseconds and its decoder does not spread one stream over
// threads. Each key frame decodes by itself, so a packet the same as one anywhere before it
// is the same picture: it is decoded once, and `onPicture` sees that picture for each of its
// frame numbers in turn, on the same thread. `onPicture` is then called from those threads,
// several at once, once the whole file has been read.
//
// `wanted`, with decoders side by side, names the frame numbers whose pictures `onPicture`
// must see: a packet shown at none of them is counted but not decoded.
using FrameFilter = std::function<bool(std::int64_t number)>;
inline bool ReadVideo(const std::string& path, VideoStreams& streams, std::string& error,
                      const PictureCallback& onPicture = {}, int rate = 70, int decoders = 1,
                      const FrameFilter& wanted = {}) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    error = "cannot open " + path;
    return false;
  }
  struct Closer {
    AVFormatContext** Format;
    AVCodecContext* Codecs[2] = {nullptr, nullptr};
    SwrContext* Swr = nullptr;
    AVFrame* Frame = av_frame_alloc();
    AVPacket* Packet = av_packet_alloc();
    ~Closer() {
      for (AVCodecContext*& c : Codecs) avcodec_free_context(&c);
      swr_free(&Swr);
      av_frame_free(&Frame);
      av_packet_free(&Packet);
      avformat_close_input(Format);
    }
  } closer{&format};
  if (avformat_find_stream_info(format, nullptr) < 0) {
    error = "no stream information in " + path;
    return false;
  }
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0 || audio < 0) {
    error = path + " lacks a video or an audio stream";
    return false;
  }
  streams.Duration = format->duration > 0 ? format->duration / double(AV_TIME_BASE) : 0;
  const int indices[2] = {video, audio};
  for (int i = 0; i < 2; ++i) {
    const AVStream* stream = format->streams[indices[i]];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext*& context = closer.Codecs[i];
    context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
      error = "no decoder for a stream of " + path;
      return false;
    }
    context->thread_count = 8;
    if (avcodec_open2(context, codec, nullptr) < 0) {
      error = "cannot open the decoder of a stream of " + path;
      return false;
    }
  }
  const AVStream* videoStream = format->streams[video];
  const AVStream* audioStream = format->streams[audio];
  streams.VideoCodec = avcodec_get_name(videoStream->codecpar->codec_id);
  streams.AudioCodec = avcodec_get_name(audioStream->codecpar->codec_id);
  streams.Width = videoStream->codecpar->width;
  streams.Height = videoStream->codecpar->height;
  streams.PixelAspect = av_guess_sample_aspect_ratio(format, format->streams[video], nullptr);
  streams.FrameRate = videoStream->avg_frame_rate;
  streams.SampleRate = audioStream->codecpar->sample_rate;
  streams.Channels = audioStream->codecpar->ch_layout.nb_channels;
  // A decoder drops the samples an encoder put before the first (Opus, AAC).
  streams.AudioStart = (audioStream->start_time == AV_NOPTS_VALUE
                            ? 0
                            : audioStream->start_time * av_q2d(audioStream->time_base)) +
                       double(audioStream->codecpar->initial_padding) / streams.SampleRate;
  streams.AudioDuration = audioStream->duration > 0
                              ? audioStream->duration * av_q2d(audioStream->time_base)
                              : 0;  // unknown: the decoded samples tell

  // One video decoder with its own conversion to 0RGB: the stream's own, or one of those
  // that run side by side.
  struct PictureDecoder {
    AVCodecContext* Codec = nullptr;
    SwsContext* Sws = nullptr;
    AVFrame* Frame = av_frame_alloc();
    std::vector<std::uint32_t> Rgb;
    ~PictureDecoder() {
      sws_freeContext(Sws);
      av_frame_free(&Frame);
    }
  };
  std::mutex counting;  // streams.Frames and FirstPicture, when decoders run side by side
  // A picture shown at `pts`: counted, and handed on with the decoder's converted picture.
  const auto countPicture = [&](std::int64_t pts) {
    const double at = pts * av_q2d(videoStream->time_base);
    const std::lock_guard lock(counting);
    ++streams.Frames;
    streams.Numbers.push_back(std::llround(at * rate));
    if (streams.FirstPicture < 0 || at < streams.FirstPicture) streams.FirstPicture = at;
  };
  const auto numberAt = [&](std::int64_t pts) {
    return std::llround(pts * av_q2d(videoStream->time_base) * rate);
  };
  const auto showPicture = [&](const PictureDecoder& d, std::int64_t pts) {
    countPicture(pts);
    if (onPicture) onPicture(numberAt(pts), d.Rgb);
  };
  const auto takePicture = [&](PictureDecoder& d) {
    AVFrame* frame = d.Frame;
    if (onPicture) {
      d.Sws = sws_getCachedContext(
          d.Sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          streams.Width, streams.Height, AV_PIX_FMT_0RGB32,
          SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
      if (frame->colorspace == AVCOL_SPC_BT709) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(d.Sws, bt709, frame->color_range == AVCOL_RANGE_JPEG, bt709, 1, 0,
                                 1 << 16, 1 << 16);
      }
      d.Rgb.resize(static_cast<std::size_t>(streams.Width) * streams.Height);
      std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(d.Rgb.data())};
      const int pitch[1] = {streams.Width * 4};
      sws_scale(d.Sws, frame->data, frame->linesize, 0, frame->height, out, pitch);
    }
    showPicture(d, frame->best_effort_timestamp);
  };
  const auto decodePictures = [&](PictureDecoder& d, const AVPacket* packet) {
    if (avcodec_send_packet(d.Codec, packet) < 0) return;
    while (avcodec_receive_frame(d.Codec, d.Frame) == 0) {
      takePicture(d);
      av_frame_unref(d.Frame);
    }
  };
  PictureDecoder stream;
  stream.Codec = closer.Codecs[0];

  // The decoders side by side, each with the packets handed to it, at most a few waiting.
  struct Worker {
    PictureDecoder Decoder;
    std::mutex Lock;
    std::condition_variable Changed;
    // A packet with the times of the identical packets right after it, which decode to the
    // same picture (a still stretch of the show); nullptr: the end.
    std::deque<std::pair<AVPacket*, std::vector<std::int64_t>>> Packets;
    std::thread Thread;
  };
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; decoders > 1 && i < decoders; ++i) {
    auto& w = *workers.emplace_back(std::make_unique<Worker>());
    const AVCodec* codec = avcodec_find_decoder(videoStream->codecpar->codec_id);
    w.Decoder.Codec = avcodec_alloc_context3(codec);
    if (!w.Decoder.Codec ||
        avcodec_parameters_to_context(w.Decoder.Codec, videoStream->codecpar) < 0 ||
        avcodec_open2(w.Decoder.Codec, codec, nullptr) < 0) {
      error = "cannot open a video decoder for " + path;
      workers.pop_back();
      break;
    }
    w.Thread = std::thread([&w, &decodePictures, &showPicture] {
      for (;;) {
        std::unique_lock lock(w.Lock);
        w.Changed.wait(lock, [&] { return !w.Packets.empty(); });
        auto [packet, repeats] = std::move(w.Packets.front());
        w.Packets.pop_front();
        w.Changed.notify_all();
        lock.unlock();
        // One thread a decoder: each packet's picture comes out before the next is sent.
        decodePictures(w.Decoder, packet);  // nullptr drains the decoder
        if (!packet) return;
        for (const std::int64_t pts : repeats) showPicture(w.Decoder, pts);
        av_packet_free(&packet);
      }
    });
  }
  const auto hand = [&](Worker& w, AVPacket* packet, std::vector<std::int64_t> repeats) {
    std::unique_lock lock(w.Lock);
    w.Changed.wait(lock, [&] { return w.Packets.size() < 4; });
    w.Packets.emplace_back(packet, std::move(repeats));
    w.Changed.notify_all();
  };
  // The distinct packets in the order of their first showing, each with the times of the
  // packets the same as it further on; handed to the workers once the file is read.
  std::vector<std::pair<AVPacket*, std::vector<std::int64_t>>> distinct;
  std::unordered_map<std::string_view, std::size_t> seen;  // a packet's bytes: its place
  const auto endWorkers = [&] {
    std::size_t nextWorker = 0;
    for (auto& [packet, repeats] : distinct) {
      const bool decode = !wanted || wanted(numberAt(packet->pts)) ||
                          std::any_of(repeats.begin(), repeats.end(),
                                      [&](std::int64_t pts) { return wanted(numberAt(pts)); });
      if (decode) {
        hand(*workers[nextWorker++ % workers.size()], packet, std::move(repeats));
        continue;
      }
      countPicture(packet->pts);
      for (const std::int64_t pts : repeats) countPicture(pts);
      av_packet_free(&packet);
    }
    distinct.clear();
    for (auto& w : workers) hand(*w, nullptr, {});
    for (auto& w : workers) {
      w->Thread.join();
      avcodec_free_context(&w->Decoder.Codec);
    }
    workers.clear();
  };
  struct WorkersEnd {
    const std::function<void()> End;
    ~WorkersEnd() { End(); }
  } workersEnd{endWorkers};
  if (decoders > 1 && workers.size() != static_cast<std::size_t>(decoders)) return false;

  const auto takeSound = [&](AVFrame* frame) {
    if (!closer.Swr) {
      AVChannelLayout stereo;
      av_channel_layout_default(&stereo, 2);
      swr_alloc_set_opts2(&closer.Swr, &stereo, AV_SAMPLE_FMT_S16, frame->sample_rate,
                          &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                          frame->sample_rate, 0, nullptr);
      swr_init(closer.Swr);
    }
    const std::size_t at = streams.Samples.size();
    streams.Samples.resize(at + 2 * static_cast<std::size_t>(frame->nb_samples));
    auto* out = reinterpret_cast<std::uint8_t*>(streams.Samples.data() + at);
    const int got =
        swr_convert(closer.Swr, &out, frame->nb_samples,
                    const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    streams.Samples.resize(at + 2 * static_cast<std::size_t>(std::max(got, 0)));
  };
  const auto drainSound = [&] {
    while (avcodec_receive_frame(closer.Codecs[1], closer.Frame) == 0) {
      takeSound(closer.Frame);
      av_frame_unref(closer.Frame);
    }
  };
  while (av_read_frame(format, closer.Packet) >= 0) {
    if (closer.Packet->stream_index == video) {
      if (workers.empty()) {
        decodePictures(stream, closer.Packet);
      } else {
        const AVPacket* p = closer.Packet;
        const auto found = seen.find(std::string_view(reinterpret_cast<const char*>(p->data),
                                                      static_cast<std::size_t>(p->size)));
        if (found != seen.end()) {
          distinct[found->second].second.push_back(p->pts);
        } else {
          AVPacket* copy = av_packet_clone(p);
          distinct.emplace_back(copy, std::vector<std::int64_t>{});
          seen.emplace(std::string_view(reinterpret_cast<const char*>(copy->data),
                                        static_cast<std::size_t>(copy->size)),
                       distinct.size() - 1);
        }
      }
    } else if (closer.Packet->stream_index == audio &&
               avcodec_send_packet(closer.Codecs[1], closer.Packet) >= 0) {
      drainSound();
    }
    av_packet_unref(closer.Packet);
  }
  if (workers.empty()) decodePictures(stream, nullptr);
  endWorkers();
  avcodec_send_packet(closer.Codecs[1], nullptr);
  drainSound();
  return true;
}

// A chapter of a file: its title and its stretch, in seconds.
struct VideoChapter {
  std::string Title;
  double Start = 0, End = 0;
};

// The file's chapters in order; false, with the reason in `error`, when it cannot be read.
inline bool ReadChapters(const std::string& path, std::vector<VideoChapter>& chapters,
                         std::string& error) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    error = "cannot open " + path;
    return false;
  }
  chapters.clear();
  for (unsigned i = 0; i < format->nb_chapters; ++i) {
    const AVChapter* c = format->chapters[i];
    const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
    chapters.push_back({title ? title->value : "", c->start * av_q2d(c->time_base),
                        c->end * av_q2d(c->time_base)});
  }
  avformat_close_input(&format);
  return true;
}

// The peak signal-to-noise ratio of `b` against `a` over their red, green and blue, in dB.
inline double Psnr(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const double d = double((a[i] >> shift) & 255) - double((b[i] >> shift) & 255);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * static_cast<double>(std::max<std::size_t>(a.size(), 1)));
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace intro_test
