// Scene F: a field of colour rippling out from the centre of the screen, opened by four
// palette flashes on the music, faded in, cross-faded to orange, and closed by four bars
// that go dark one after another on the beat.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/block64.h"
#include "gfx/vga.h"

// The scene's one heap block: DistanceMap at offsets 0-63999 (rows of 320, columns
// 0-255 used), the copy of WaveTable at 64000-64255.
inline constexpr std::uint32_t RippleBlockSize = 64256;
inline constexpr std::uint16_t WaveTableOffset = 64000;
extern Block64 DistanceMap;

// Nearest integer to 32 sin(2 pi i / 64): four periods.
extern const std::array<std::int8_t, 256> WaveTable;
// Integer part of 1 + 62 sin^2(pi i / 256), with entry 64 at 32 and entry 192 at 31.
extern const std::array<std::uint8_t, 256> GlowCurve;
// The field's colour scale (artwork): near-black at 0, a pale blue peak at 135-136,
// black at 252-254, pure blue at 255.
extern const std::uint8_t RippleColours[768];

extern Palette GlowPalette;
extern Palette LivePalette;
extern Palette FadePalette;
extern std::uint8_t WavePhase;
// 1 at program start; each flash flips it.
extern std::uint8_t FlashToggle;
// The row the next flash step waits for: 0, 2, ... 62, then 0 again.
extern std::uint16_t FlashTick;

// Entry (x, y) = integer part of the distance from (128, 100), for x 0-255, y 0-199.
void FillDistanceMap();
// After the next retrace, draws the field at WavePhase into screen columns 32-287, then
// moves the ripples one step outwards (WavePhase - 1).
void DrawRippleFrame();
// Draws one still frame at `phase` and flashes it through eight palette steps, one every
// two rows of the music.
void FlashRipple(std::uint8_t phase);
// Moves every level of `current` one unit toward `target`, then loads it into the DAC.
void StepPaletteToward(Palette& current, const Palette& target);
