// The sound card on SDL2: its queued audio, with the position published when a tick's audio
// is heard.
#include <algorithm>
#include <cstring>

#include "outputs/outputs.h"
#include "presentation/queued_audio.h"
#include "sdl/sdl_library.h"

namespace platform {

namespace {

class SdlDevice final : public AudioDevice {
 public:
  SdlDevice(SDL_AudioDeviceID id, std::int64_t chunk, Time delay)
      : id_(id), chunk_(chunk), delay_(delay) {}
  ~SdlDevice() override {
    Sdl().CloseAudioDevice(id_);
    Sdl().QuitSubSystem(SDL_INIT_AUDIO);
  }
  void Queue(const std::int16_t* samples, std::size_t frames) override {
    Sdl().QueueAudio(id_, samples, static_cast<Uint32>(frames * 4));
  }
  std::int64_t QueuedFrames() override { return Sdl().GetQueuedAudioSize(id_) / 4; }
  void Clear() override { Sdl().ClearQueuedAudio(id_); }
  std::int64_t ClearQueued() override {
    Sdl().LockAudioDevice(id_);
    const std::int64_t queued = QueuedFrames();
    Clear();
    Sdl().UnlockAudioDevice(id_);
    return queued;
  }
  std::int64_t ChunkFrames() const override { return chunk_; }
  Time OutputDelay() const override { return delay_; }

 private:
  SDL_AudioDeviceID id_;
  std::int64_t chunk_;
  Time delay_;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenAudioDevice() {
  if (!LoadSdl()) return nullptr;
  // The program handles SIGINT and SIGTERM itself.
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (Sdl().InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec want{}, have{};
  want.freq = AudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;  // 11.6 ms a chunk
  const SDL_AudioDeviceID id =
      Sdl().OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (id == 0) {
    // No sound card: the show runs silent. SDL's audio is left started, since stopping it
    // waits for its device watcher's sleep (up to 100 ms) and would hold up the window's
    // first picture; it ends with the program.
    return nullptr;
  }
  const std::int64_t chunk = have.samples;
  // A real driver plays one chunk while the next is filled; the dummy and disk drivers
  // play a chunk the moment they take it.
  const char* driver = Sdl().GetCurrentAudioDriver();
  const bool direct =
      driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0);
  const Time delay = direct ? 0 : chunk * UnitsPerSample;
  auto device = std::make_unique<SdlDevice>(id, chunk, delay);
  Sdl().PauseAudioDevice(id, 0);
  return device;
}

std::unique_ptr<AudioOutput> MakeAudioDevice() {
  auto device = OpenAudioDevice();
  if (!device) return nullptr;
  const Time latency = QueueLatency(*device);
  return std::make_unique<QueuedAudioOutput>(std::move(device), latency);
}

}  // namespace platform
