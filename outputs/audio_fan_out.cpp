// An audio output that hands everything to several (a WAV recording and a video file in the
// same run), so that each hears the same samples.
#include <algorithm>

#include "outputs/outputs.h"

namespace platform {
namespace {

class AudioFanOut final : public AudioOutput {
 public:
  explicit AudioFanOut(std::vector<std::unique_ptr<AudioOutput>> outputs)
      : outputs_(std::move(outputs)) {}
  void Open() override {
    for (auto& output : outputs_) output->Open();
  }
  Time Lead() const override {
    Time lead = 0;
    for (const auto& output : outputs_) lead = std::max(lead, output->Lead());
    return lead;
  }
  void Start(Time start) override {
    for (auto& output : outputs_) output->Start(start);
  }
  // Heard when the first output hears it.
  Time Play(const std::int16_t* samples, std::size_t frames, Time due) override {
    Time heard = due;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      const Time t = outputs_[i]->Play(samples, frames, due);
      if (i == 0) heard = t;
    }
    return heard;
  }
  void Stop(Time at) override {
    for (auto& output : outputs_) output->Stop(at);
  }
  void Finish() override {
    for (auto& output : outputs_) output->Finish();
  }

 private:
  std::vector<std::unique_ptr<AudioOutput>> outputs_;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeAudioFanOut(std::vector<std::unique_ptr<AudioOutput>> outputs) {
  return std::make_unique<AudioFanOut>(std::move(outputs));
}

}  // namespace platform
