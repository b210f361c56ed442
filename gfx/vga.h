// The VGA primitives of the show: mode set, retrace pacing, DAC palette access, and the
// 32-bit block move and fill.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/block64.h"

// 256 entries of red, green, blue, 6-bit DAC levels; entry i at bytes 3i to 3i + 2.
using Palette = std::array<std::uint8_t, 768>;

inline constexpr std::uint16_t InputStatusPort = 0x3DA;
inline constexpr std::uint16_t DacReadIndexPort = 0x3C7;
inline constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t DacDataPort = 0x3C9;
inline constexpr std::uint8_t RetraceBit = 8;

inline constexpr std::uint8_t GraphicsMode = 0x13;
inline constexpr std::uint8_t TextMode = 0x03;

std::uint8_t InPort(std::uint16_t port);
void OutPort(std::uint16_t port, std::uint8_t value);

// The visible frame: pixel (x, y) at offset 320y + x.
extern const Block64 VideoMemory;

void SetVideoMode(std::uint8_t mode);
// Returns just after the end of a vertical retrace: the start of the next displayed frame.
void WaitRetrace();
// Uploads the palette at the beginning of a retrace.
void SetPaletteSynced(const Palette& palette);
void SetPalette(const Palette& palette);
void GetPalette(Palette& palette);
void BlackPalette();
// Fades one DAC entry from (62, 31, 0) to black over 32 frames.
void FadeEntryFromOrange(std::uint8_t index);

// Copies `count` bytes upwards: count div 4 32-bit units, then a 16-bit unit if bit 1 of
// count is set, then a byte if bit 0 is. Dest may lie below an overlapping source.
void FastMove(const void* source, void* dest, std::uint16_t count);
// Writes `value` to `count` bytes upwards, in the same units as FastMove.
void FastFill(void* dest, std::uint16_t count, std::uint8_t value);
