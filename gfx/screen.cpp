/*
 * Defines the shared frame state; the largest row offset, 199 * 320 = 63680, fits 16 bits.
 */
#include "gfx/screen.h"

Block64 ScreenBuffer;
std::array<std::uint16_t, 200> RowOffsets;
Palette WorkPalette;

void BuildRowOffsets() {
  for (int y = 0; y < 200; ++y) RowOffsets[y] = static_cast<std::uint16_t>(y * 320);
}
