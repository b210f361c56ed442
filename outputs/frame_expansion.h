// The arithmetic of showing a mode 13h frame, shared by every display back end and output.
#pragma once

#include <cstdint>

namespace platform {

// A 6-bit DAC level as an 8-bit intensity: 0 stays 0 and 63 becomes 255.
constexpr std::uint8_t Level8(std::uint8_t level) {
  const int v = level & 63;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The 256 DAC entries (6-bit levels) as 0xFFRRGGBB colours.
void PaletteColours(const std::uint8_t* dac, std::uint32_t* colours);

// Turns 64,000 palette indices and 768 DAC levels into 0xAARRGGBB pixels.
void ExpandFrame(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out);

struct FrameRect {
  int X, Y, Width, Height;
  bool operator==(const FrameRect&) const = default;
};

// Where the 320x200 frame goes in a window of the given size: the largest 4:3 rectangle
// that fits (a pixel 1.2 times as tall as wide), centred. A window of a whole multiple of
// 320x240 is filled exactly.
FrameRect FitFrame(int windowWidth, int windowHeight);

}  // namespace platform
