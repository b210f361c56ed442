/*
 * Puts tests on a machine with a virtual clock, gives it music and catches its frames. Boot comes
 * first, then loading and starting the module; after that, idling moves the clock and the position
 * counters on. Frames reach a callback as borrowed pointers, with position and time read at that
 * moment.
 */
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include "png_io.h"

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
  // A failed ASSERT leaves only this function: playback does not start, but the caller runs on.
  ASSERT_TRUE(platform::ModuleLoaded) << "cannot load " << INTRO_MODULE_PATH;
  platform::GusStartPlay();
}

void RunMusicUntil(std::uint16_t order, std::uint16_t row) {
  // A reference, so the loops see the counters change. Order is awaited first, since an earlier
  // pattern's row could already pass the row test.
  const auto& p = platform::MusicPosition();
  while (p.Order < order) platform::Idle();
  while (p.Row < row) platform::Idle();
}

bool SaveFramePng(const char* path, const std::uint8_t* pixels, const std::uint8_t* dac,
                  int scale) {
  IndexedImage image;
  image.Width = 320 * scale;
  image.Height = 200 * scale;
  image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height);
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width; ++x) {
      image.Pixels[static_cast<size_t>(y) * image.Width + x] =
          pixels[(y / scale) * 320 + x / scale];
    }
  }
  for (int i = 0; i < 256; ++i) {
    auto level = [&](int c) {
      const int v = dac[3 * i + c] & 63;
      // Repeats the top two bits at the bottom to fill 8 bits: 63 gives 255, 32 gives 130.
      return static_cast<std::uint8_t>((v << 2) | (v >> 4));
    };
    image.Colours.push_back({level(0), level(1), level(2)});
  }
  std::string error;
  return WriteIndexedPng(path, image, error);
}
