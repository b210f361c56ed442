// Scene D: a wide lettering scroller that reveals a blue fractal cloud over the picture,
// alternating with the terrain flight, then the flight fades to black.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/block64.h"
#include "gfx/vga.h"
#include "scenes/terrain.h"

// 320x200 in the layout of VideoMemory; every byte 240-255 once the cloud is made.
extern Block64 CloudTexture;
inline constexpr std::uint32_t CloudTextureRequest = 65535;
// The renumbered palette with the cloud's blue ramp in entries 240-255.
extern Palette ScrollPalette;

// The scroller image as one ColumnPattern per image column: the pixels that turn back to
// the picture, then those that turn to cloud, each a 16-bit count (low 8 bits read) and
// that many 16-bit offsets 320 row. The show's own image is embedded; a test may point
// this at a stream of its own.
extern std::span<const std::uint8_t> ScrollStream;
// The byte position in ScrollStream of the pattern for screen column 0 in the next step.
extern std::uint32_t StreamPos;

// Renumbers the colours used on the screen into the lowest entries (0 stays 0, the others
// keep their order), writes the renumbered screen into Buffer and the matching palette,
// white where unused, into Pal. The screen itself is left as it is.
void CompactPalette(Block64 Buffer, Palette& Pal);
// One frame of the scroller: every screen column moves on by one image column.
void ScrollStep();
// Puts the scroller's screen and palette back as they were when the flight began, right
// after the retrace that shows the flight's last frame has begun; returns when it ends.
void ResumeScroller();
