// The embedded form of the ripple field's colour scale: a Palette of 768 bytes, the
// colour of column i of the strip's top row as entry i, in 6-bit levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "png_io.h"

inline bool PackRippleColours(const IndexedImage& image, std::vector<std::uint8_t>& packed,
                              std::string& error) {
  if (image.Width != 256 || image.Height < 1) {
    error = "the colour strip must be 256 pixels wide (column i is colour i), not " +
            std::to_string(image.Width) + "x" + std::to_string(image.Height);
    return false;
  }
  packed.assign(768, 0);
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t index = image.Pixels[i];
    if (index >= image.Colours.size()) {
      error = "column " + std::to_string(i) + " uses colour " + std::to_string(index) +
              ", which the palette of " + std::to_string(image.Colours.size()) +
              " colours does not have";
      return false;
    }
    for (int c = 0; c < 3; ++c) {
      packed[3 * i + c] = static_cast<std::uint8_t>((image.Colours[index][c] * 63 + 127) / 255);
    }
  }
  return true;
}
