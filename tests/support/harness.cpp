#include "tests/support/harness.h"

#include <gtest/gtest.h>

void FrameCallbackSink::ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                                  const std::uint8_t* dac) {
  callback_({frame, pixels, dac, platform::MusicPosition(), platform::Now()});
}

void BootVirtualMachine(std::vector<std::unique_ptr<platform::FrameSink>> sinks) {
  platform::MachineConfig config;
  config.RealClock = false;
  config.Sinks = std::move(sinks);
  platform::Boot(std::move(config));
}

void BootVirtualMachine(std::function<void(const CapturedFrame&)> onFrame) {
  std::vector<std::unique_ptr<platform::FrameSink>> sinks;
  sinks.push_back(std::make_unique<FrameCallbackSink>(std::move(onFrame)));
  BootVirtualMachine(std::move(sinks));
}

void StartShowMusic() {
  platform::GusReset();
  platform::GusLoadModule(INTRO_MODULE_PATH);
  ASSERT_TRUE(platform::ModuleLoaded) << "cannot load " << INTRO_MODULE_PATH;
  platform::GusStartPlay();
}

void RunMusicUntil(std::uint16_t order, std::uint16_t row) {
  const auto& p = platform::MusicPosition();
  while (p.Order < order) platform::Idle();
  while (p.Row < row) platform::Idle();
}
