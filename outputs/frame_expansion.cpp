#include "outputs/frame_expansion.h"

#include <cstdio>

#include "outputs/outputs.h"

namespace platform {

void PaletteColours(const std::uint8_t* dac, std::uint32_t* colours) {
  for (int i = 0; i < 256; ++i) {
    colours[i] = 0xFF000000u | std::uint32_t{Level8(dac[3 * i])} << 16 |
                 std::uint32_t{Level8(dac[3 * i + 1])} << 8 | Level8(dac[3 * i + 2]);
  }
}

void ExpandFrame(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out) {
  std::uint32_t colours[256];
  PaletteColours(dac, colours);
  for (int i = 0; i < 64000; ++i) out[i] = colours[pixels[i]];
}

FrameRect FitFrame(int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return {0, 0, 0, 0};
  // 4:3 by the limiting side. The sharp scaler gives every source pixel the same area at
  // any size, so there is no whole multiple to fall back to.
  int width = windowWidth, height = windowHeight;
  if (std::int64_t{windowWidth} * 3 <= std::int64_t{windowHeight} * 4) {
    height = windowWidth * 3 / 4;
  } else {
    width = windowHeight * 4 / 3;
  }
  return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

std::string FrameFileName(std::uint64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
  return name;
}

}  // namespace platform
