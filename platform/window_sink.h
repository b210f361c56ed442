// The window that shows mode 13h, and the arithmetic of showing a frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/outputs.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

// A 6-bit DAC level as an 8-bit intensity: 0 stays 0 and 63 becomes 255.
constexpr std::uint8_t Level8(std::uint8_t level) {
  const int v = level & 63;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// Turns 64,000 palette indices and 768 DAC levels into 0xAARRGGBB pixels.
void ExpandFrame(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out);

struct FrameRect {
  int X, Y, Width, Height;
  bool operator==(const FrameRect&) const = default;
};

// Where the 320x200 frame goes in a window of the given size: the largest 4:3 rectangle
// that fits (a pixel 1.2 times as tall as wide), centred. When a whole multiple of 320x240
// comes within an eighth of that size it is taken instead, so every column is as wide as
// every other.
FrameRect FitFrame(int windowWidth, int windowHeight);

// Shows mode 13h in a resizable window that exists only while that mode is set. Made by
// MakeWindowSink, which starts SDL's video.
class WindowSink final : public FrameSink {
 public:
  ~WindowSink() override;
  WindowSink(const WindowSink&) = delete;
  WindowSink& operator=(const WindowSink&) = delete;

  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels, const std::uint8_t* dac) override;
  void ModeSet(std::uint8_t mode) override;
  void Poll() override;
  void Finish() override;

  bool HasWindow() const { return window_ != nullptr; }
  bool Fullscreen() const { return fullscreen_; }
  void ToggleFullscreen();

 private:
  friend std::unique_ptr<FrameSink> MakeWindowSink(bool fullscreen);
  explicit WindowSink(bool fullscreen);
  void Open();
  void Close();
  void Present();

  bool fullscreen_;
  bool openFailed_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> rgb_;
  // The frame last drawn.
  bool shown_ = false;
  std::array<std::uint8_t, 64000> lastPixels_;
  std::array<std::uint8_t, 768> lastDac_;
};

}  // namespace platform
