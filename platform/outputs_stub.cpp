// Placeholder outputs until the window, recorder and audio back ends exist.
#include "platform/outputs.h"

namespace platform {

std::unique_ptr<FrameSink> MakeWindowSink(bool) {
  return nullptr;
}
std::unique_ptr<FrameSink> MakePngSink(const std::string&) {
  return nullptr;
}
std::unique_ptr<FrameSink> MakeHashSink() {
  return nullptr;
}
std::unique_ptr<AudioOutput> MakeSdlAudio() {
  return nullptr;
}
std::unique_ptr<AudioOutput> MakeWavRecorder(const std::string&) {
  return nullptr;
}

}  // namespace platform
