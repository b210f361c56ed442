// The show's shared frame state: the off-screen ScreenBuffer, the row table and the
// global working palette.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/block64.h"
#include "gfx/vga.h"

// One whole 64 KB heap block: bytes 0-63999 a 320x200 frame, 64000-65535 a copy of
// bytes 0-1535 (the wrap tail). Taken by the first scene, released by the sequencer.
extern Block64 ScreenBuffer;
inline constexpr std::uint32_t ScreenBufferRequest = 65535;

// Entry y = 320y: a pixel's offset is RowOffsets[y] + x.
extern std::array<std::uint16_t, 200> RowOffsets;
void BuildRowOffsets();

extern Palette WorkPalette;
