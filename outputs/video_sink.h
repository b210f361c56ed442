// The containers the video file can be written in, for the video sink and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "outputs/outputs.h"

namespace platform {

using CodecOptions = std::vector<std::pair<std::string, std::string>>;

// How one container is written: its muxer and the encoders with their settings.
struct VideoFormat {
  std::string Extension{};  // ".mkv"
  std::string Muxer{};      // libavformat's name for it
  CodecOptions MuxerOptions{};
  std::string VideoEncoder{};   // libavcodec's names
  bool Yuv420 = false;          // the encoder takes 4:2:0 video (limited range, BT.709), else RGB
  CodecOptions VideoOptions{};  // options of the codec context and the encoder
  // Every frame is coded on its own: several frames are encoded at once, each by an
  // encoder of its own.
  bool IntraOnly = false;
  // For frames above LargeFrame pixels: settings that keep fewer of them in the encoder.
  CodecOptions LargeFrameOptions{};
  // What one instance of the encoder holds for each pixel of a frame (FFV1 keeps a packet
  // buffer for the worst case), for the memory bound on the workers.
  std::size_t EncoderBytesPerPixel = 0;
  std::string AudioEncoder{};
  int AudioRate = 44100;
  std::int64_t AudioBitRate = 0;  // 0: the encoder's own (lossless)
  bool NativeByDefault = false;   // 320x200 with 5:6 pixels unless a size is asked for
  bool NeedsSeeking = false;      // the index is moved to the front at the end: no pipes
  // The container times an audio packet from the first sample decoded, before the codec's
  // delay (Opus's pre-skip) is dropped, as Matroska does; libavcodec times it from the
  // first sample kept.
  bool TimesAudioBeforeItsDelay = false;
};

// Frames above this many pixels (4K) take their encoder's LargeFrameOptions.
inline constexpr std::size_t LargeFrame = std::size_t{3840} * 2160;

// .mkv, .mp4 and .webm.
const std::vector<VideoFormat>& VideoFormats();

// The capture made by the video file's module (video_loader.cpp): an error with exit code 1
// when the module or FFmpeg's libraries cannot be loaded.
VideoCapture LoadVideoCapture(const std::string& path, const VideoSize& size,
                              const VideoFormat& format, int rate);

// The capture in a container of the caller's choice, where the video file's code is linked.
VideoCapture MakeVideoCapture(const std::string& path, const VideoSize& size,
                              const VideoFormat& format, int rate = ShowFrameRate);

}  // namespace platform
