// A virtual machine for tests: virtual clock, silent audio, the show's module, and frame
// capture. Everything runs in virtual time, so a whole scene takes a fraction of its length.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "machine/sound.h"

// What a sink sees at the start of a retrace.
struct CapturedFrame {
  std::uint64_t Number;
  const std::uint8_t* Pixels;  // 64,000 palette indices
  const std::uint8_t* Dac;     // 768 levels
  platform::MusicPositionRecord Position;
  platform::Time At;
};

// Calls back for every frame shown in mode 13h.
class FrameCallbackSink : public platform::FrameSink {
 public:
  explicit FrameCallbackSink(std::function<void(const CapturedFrame&)> callback)
      : callback_(std::move(callback)) {}
  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels, const std::uint8_t* dac) override;

 private:
  std::function<void(const CapturedFrame&)> callback_;
};

// Boots a fresh virtual machine (clock 0, text mode, empty heap) with the given sinks.
void BootVirtualMachine(std::vector<std::unique_ptr<platform::FrameSink>> sinks = {});
void BootVirtualMachine(std::function<void(const CapturedFrame&)> onFrame);

// Loads the show's module (assets/kolven.mod) and starts playing it now.
void StartShowMusic();

// Lets the virtual clock run until the position reaches (order, row): Order >= order and,
// once it does, Row >= row.
void RunMusicUntil(std::uint16_t order, std::uint16_t row);

// Writes a 320x200 frame (palette indices and 6-bit DAC levels) as the window shows it at
// 640x480: at 4:3 through the sharp scaler, as an RGB PNG.
bool SaveFramePng(const char* path, const std::uint8_t* pixels, const std::uint8_t* dac);
