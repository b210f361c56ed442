// The containers the video file can be written in, with their codecs and settings, the
// choice of one by the file's name or --video-format, and the frame size and rate; the
// sink itself is in video_sink.cpp, in the video file's module.
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

#include "machine/output_errors.h"
#include "outputs/video_sink.h"

namespace platform {
namespace {

constexpr int SmallestSide = 16, LargestSide = 8192;
// The most pixels a frame may have: at 4096x4096 a capture takes about 2 GB (FFV1 keeps a
// worst-case packet buffer of about 125 bytes a pixel, x264 and libvpx several frames);
// at 8192x8192 it would take 3.5 to 6 GB.
constexpr long LargestFrame = 4096L * 4096;

using internal::Quoted;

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
     .EncoderBytesPerPixel = 160,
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
     .LargeFrameOptions = {{"threads", "2"}, {"rc-lookahead", "0"}},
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
     .LargeFrameOptions = {{"threads", "2"}, {"lag-in-frames", "0"}},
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
  if (static_cast<long>(width) * height > LargestFrame) {
    error = "--video-size: a frame of " + std::string(text) + " is too large; at most " +
            std::to_string(LargestFrame) + " pixels (4096x4096, or 8192x2048)";
    return false;
  }
  size = {width, height, false};
  return true;
}

bool ParseVideoRate(std::string_view text, int& rate, std::string& error) {
  for (const int allowed : {ShowFrameRate, 60, 50, 30}) {
    if (text == std::to_string(allowed)) {
      rate = allowed;
      return true;
    }
  }
  error = "--video-rate wants 70 (the show's own), 60, 50 or 30, not '" + std::string(text) + "'";
  return false;
}

VideoCapture MakeVideoCapture(const std::string& path, const VideoSettings& settings) {
  const VideoFormat* named = nullptr;
  const VideoFormat* chosen = nullptr;
  for (const VideoFormat& format : Formats) {
    if (EndsWith(path, format.Extension)) named = &format;
    if (format.Extension == "." + settings.Container) chosen = &format;
  }
  VideoCapture capture;
  capture.ExitCode = 2;
  if (!settings.Container.empty() && !chosen) {
    capture.Error = "--video-format wants mkv, mp4 or webm, not " + Quoted(settings.Container);
    return capture;
  }
  if (chosen && named && chosen != named) {
    capture.Error = "--video-format " + settings.Container + " does not go with the name " +
                    Quoted(path) + ", which ends in " + named->Extension;
    return capture;
  }
  if (chosen || named) {
    return LoadVideoCapture(path, settings.Size, chosen ? *chosen : *named, settings.Rate);
  }
  capture.Error = "--video: " + Quoted(path) +
                  " does not end in .mkv (lossless: FFV1 and FLAC), .mp4 (H.264 and AAC) or "
                  ".webm (VP9 and Opus); for another name, say which with --video-format";
  return capture;
}

}  // namespace platform
