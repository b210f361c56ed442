// The embedded form of the opening picture: 48 bytes of base colours (16 hues of red,
// green, blue in 6-bit levels) followed by 8,000 bytes of picture, 160x100 pixels at
// 4 bits, the left pixel of each byte in its high half.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "png_io.h"

inline constexpr int PictureWidth = 160;
inline constexpr int PictureHeight = 100;
inline constexpr int PictureHues = 16;
// Hue 0 is what the picture's last pixel is mixed with: it must be black or nearly so.
inline constexpr int DarkestHueLimit = 4;

// An 8-bit colour level as the nearest 6-bit DAC level.
inline std::uint8_t DacLevel(std::uint8_t level) {
  return static_cast<std::uint8_t>((level * 63 + 127) / 255);
}

// Packs the image, or says in `error` why it cannot be the opening picture.
inline bool PackPicture(const IndexedImage& image, std::vector<std::uint8_t>& packed,
                        std::string& error) {
  if (image.Width != PictureWidth || image.Height != PictureHeight) {
    error = "the picture must be 160x100 pixels, not " + std::to_string(image.Width) + "x" +
            std::to_string(image.Height);
    return false;
  }
  if (image.Colours.size() > PictureHues) {
    error = "the picture may have at most 16 colours; its palette has " +
            std::to_string(image.Colours.size());
    return false;
  }
  for (size_t i = 0; i < image.Pixels.size(); ++i) {
    if (image.Pixels[i] >= image.Colours.size()) {
      error = "pixel (" + std::to_string(i % PictureWidth) + ", " +
              std::to_string(i / PictureWidth) + ") uses colour " +
              std::to_string(image.Pixels[i]) + ", which the palette of " +
              std::to_string(image.Colours.size()) + " colours does not have";
      return false;
    }
  }
  packed.assign(48 + 8000, 0);
  for (size_t h = 0; h < image.Colours.size(); ++h) {
    for (int c = 0; c < 3; ++c) packed[3 * h + c] = DacLevel(image.Colours[h][c]);
  }
  if (*std::max_element(packed.begin(), packed.begin() + 3) > DarkestHueLimit) {
    error = "colour 0 of the picture must be black or nearly so (6-bit levels of at most " +
            std::to_string(DarkestHueLimit) + ")";
    return false;
  }
  for (size_t i = 0; i < image.Pixels.size(); i += 2) {
    packed[48 + i / 2] = static_cast<std::uint8_t>(image.Pixels[i] << 4 | image.Pixels[i + 1]);
  }
  return true;
}
