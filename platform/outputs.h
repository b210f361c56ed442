// The frame sinks and audio outputs the program can be started with.
#pragma once

#include <memory>
#include <string>

#include "platform/machine.h"

namespace platform {

// A window that shows mode 13h at 4:3, scaled sharply; Esc or closing it asks for an
// orderly end. Null when no window can be opened.
std::unique_ptr<FrameSink> MakeWindowSink(bool fullscreen);
// Writes every frame as an indexed PNG into `directory` (frame-000001.png, ...).
std::unique_ptr<FrameSink> MakePngSink(const std::string& directory);
// Hashes the frame stream; the hash is printed to standard output at the end.
std::unique_ptr<FrameSink> MakeHashSink();

// The sound card: SDL2 audio. Null when no audio device can be opened.
std::unique_ptr<AudioOutput> MakeSdlAudio();
// Records the audio the show heard, sample-exact, into a WAV file (virtual clock).
std::unique_ptr<AudioOutput> MakeWavRecorder(const std::string& path);

}  // namespace platform
