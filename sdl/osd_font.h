// The bitmap font of the window's on-screen display.
#pragma once

#include <cstdint>

#include "presentation/scenes_and_title.h"

namespace platform {

inline constexpr int GlyphWidth = 5;
// Seven rows from the top of a capital to the line, and two below it.
inline constexpr int GlyphHeight = 9;

struct Glyph {
  // Row y, bit x: lit.
  std::uint8_t Rows[GlyphHeight] = {};
};

// The glyph of a character; one the font lacks is drawn as '?'.
const Glyph& GlyphFor(char code);

}  // namespace platform
