// The frame sinks and audio outputs the program can be started with: the window, PNG
// frames, the hash, the audio device, WAV and the video file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "machine/output_errors.h"

namespace platform {

// The interactive back end's window: mode 13h at 4:3, scaled sharply; Esc or closing it
// asks for an orderly end. Null when no window can be opened (NoWindowMessage says why);
// one that cannot be shown once the show runs says so and asks for an end with 1.
std::unique_ptr<FrameSink> MakeWindowSink(bool fullscreen);
// Starts finding out, while the prompt waits, how the window will draw (whether there is a
// GPU: loading OpenGL takes several frames' time). The search runs in a process of its own,
// so that this one starts nothing of the window's before the show's processes are forked.
// MakeWindowSink takes its answer. Does nothing where there is nothing to find out.
void StartWindowProbe();
// Starts the window's library and its connection to the display while the prompt waits,
// so that the window opens at once after the answer; MakeWindowSink takes them over. No
// thread is left running: the show's processes forked later carry the connection unused.
// Does nothing where nothing is to be started, or when it cannot be (MakeWindowSink then
// tries again and says why).
void PrepareWindow();
// Whether a window can be opened at all (a display, a video driver that starts), as the
// probe finds out before it loads OpenGL; waits for that answer, at most a few seconds.
// True where there is no probe or no answer in time.
bool WindowPossible();
// The line that says no window can be opened and why (the video driver's words, once
// WindowPossible or MakeWindowSink found out), with the ways to play without one.
std::string NoWindowMessage();
// Writes every frame as an indexed PNG into `directory` (frame-000001.png, ...), each an
// output file (machine/output_file.h). An existing directory is used; a missing one is made
// when the show starts (OpenOutputs), not before. Null, with a one-line reason in `error`,
// when the name is anything else or the folder cannot be written.
std::unique_ptr<FrameSink> MakePngSink(const std::string& directory, std::string& error);
// The name the PNG sink gives a frame: frame-000001.png, ...
std::string FrameFileName(std::uint64_t frame);
// Writes one frame as the PNG sink does, into `path` as a user-named output (judged,
// written through a temporary file; a FIFO or a device is refused). False, with a reason in
// `error`, when it cannot.
bool SaveFramePng(const std::string& path, const std::uint8_t* pixels, const std::uint8_t* dac,
                  std::string& error);
// Hashes the frame stream; the hash is printed to standard output at the end.
std::unique_ptr<FrameSink> MakeHashSink();

// The sound card: the interactive back end's audio device. Null when none can be opened.
std::unique_ptr<AudioOutput> MakeAudioDevice();
// Records the audio the show heard, sample-exact, into a WAV file (virtual clock), an output
// file (machine/output_file.h) created when the show starts. Null, with a one-line reason
// in `error`, when the path is refused.
std::unique_ptr<AudioOutput> MakeWavRecorder(const std::string& path, std::string& error);

// The size of the video file's frames.
struct VideoSize {
  int Width = 0, Height = 0;  // 0 x 0: the container's own default
  bool Native = false;        // 320x200 stored with pixels 5:6, shown at 4:3 by the player
};
// Reads "WxH" (each side 16 to 8192, at most 4096x4096 pixels in all) or "native"; false,
// with a one-line reason, otherwise.
bool ParseVideoSize(std::string_view text, VideoSize& size, std::string& error);

// The video file's frame rate: the show's own 70, or 60, 50 or 30 for sites that take no
// more; each frame of the file is then the show's frame on display at its time.
inline constexpr int ShowFrameRate = 70;
// Reads "70", "60", "50" or "30"; false, with a one-line reason, otherwise.
bool ParseVideoRate(std::string_view text, int& rate, std::string& error);

// How a video file is made: its frame size, its rate, and its container when the name has
// no extension that says it ("mkv", "mp4" or "webm"; empty: the extension decides).
struct VideoSettings {
  VideoSize Size{};
  int Rate = ShowFrameRate;
  std::string Container{};
};

// The video file of one headless run: the picture as a frame sink and the sound as an audio
// output, both to be given to the machine. The container follows the extension, or
// settings.Container for a name without one ("-" for standard output): .mkv (lossless: FFV1
// and FLAC), .mp4 (H.264 and AAC) or .webm (VP9 and Opus). The file is
// made when the show starts, under a temporary name, and takes its name once complete; an
// early end or a failure leaves nothing under the name.
struct VideoCapture {
  std::unique_ptr<FrameSink> Frames;
  std::unique_ptr<AudioOutput> Audio;
  std::string Error;  // when the capture cannot be made: why, in one line
  int ExitCode = 0;   // and then: 2 for the name or the size, 1 for an encoder
};
VideoCapture MakeVideoCapture(const std::string& path, const VideoSettings& settings);

// The versions of the libraries the program runs with (--version), one "name version" line
// each: the window's (SDL), the video file's (FFmpeg's). None where the build has none.
std::vector<std::string> WindowLibraryVersions();
std::vector<std::string> VideoLibraryVersions();

// An audio output that hands everything to each of `outputs` in turn (a WAV recording and
// a video file in the same run).
std::unique_ptr<AudioOutput> MakeAudioFanOut(std::vector<std::unique_ptr<AudioOutput>> outputs);

// The frame-stream hash of the latest hash sink: XXH3-64 (seed 0) of every frame's 64,000
// pixels and then its 768 DAC levels, frame by frame.
struct FrameHash {
  std::uint64_t Value;
  std::uint64_t Frames;
};
FrameHash LastFrameHash();

}  // namespace platform
