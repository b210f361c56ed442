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
// Writes every frame as an indexed PNG into `directory` (frame-000001.png, ...), each an
// output file (platform/output_file.h). An existing directory is used; a missing one is made
// when the show starts (OpenOutputs), not before. Null, with a one-line reason in `error`,
// when the name is anything else or the folder cannot be written.
std::unique_ptr<FrameSink> MakePngSink(const std::string& directory, std::string& error);
// Hashes the frame stream; the hash is printed to standard output at the end.
std::unique_ptr<FrameSink> MakeHashSink();

// The sound card: the interactive back end's audio device. Null when none can be opened.
std::unique_ptr<AudioOutput> MakeAudioDevice();
// Records the audio the show heard, sample-exact, into a WAV file (virtual clock), an output
// file (platform/output_file.h) created when the show starts. Null, with a one-line reason
// in `error`, when the path is refused.
std::unique_ptr<AudioOutput> MakeWavRecorder(const std::string& path, std::string& error);

// The frame-stream hash of the latest hash sink: 64-bit FNV-1a over every frame's 64,000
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
