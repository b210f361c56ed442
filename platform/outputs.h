// The frame sinks and audio outputs the program can be started with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace platform {

// The interactive back end's window: mode 13h at 4:3, scaled sharply; Esc or closing it
// asks for an orderly end. Null when no window can be opened.
std::unique_ptr<FrameSink> MakeWindowSink(bool fullscreen);
// Writes every frame as an indexed PNG into `directory` (frame-000001.png, ...), making the
// directory when it is missing. Null, with a message on standard error, when it cannot.
std::unique_ptr<FrameSink> MakePngSink(const std::string& directory);
// Hashes the frame stream; the hash is printed to standard output at the end.
std::unique_ptr<FrameSink> MakeHashSink();

// The sound card: the interactive back end's audio device. Null when none can be opened.
std::unique_ptr<AudioOutput> MakeAudioDevice();
// Records the audio the show heard, sample-exact, into a WAV file (virtual clock). Null,
// with a message on standard error, when the file cannot be created.
std::unique_ptr<AudioOutput> MakeWavRecorder(const std::string& path);

// The frame-stream hash of the latest hash sink: XXH3-64 (seed 0) of every frame's 64,000
// pixels and then its 768 DAC levels, frame by frame.
struct FrameHash {
  std::uint64_t Value;
  std::uint64_t Frames;
};
FrameHash LastFrameHash();

// True once an output could not write its file; the reason went to standard error. The
// program should then end with a failure code.
bool OutputFailed();

}  // namespace platform
