// The plasma fractal: recursive midpoint displacement over a square of a byte field held in
// a 64 KB block. A byte of 0 marks a point not yet computed; the caller clears the block and
// seeds offset 0 with 128 before the first call.
#pragma once

#include <cstdint>

#include "gfx/block64.h"

// Fills the points of the square (X1, Y1)-(X2, Y2), corners inclusive, of a field whose rows
// are Stride bytes apart. Values are clamped to [Lo, Hi] and stored as their low 8 bits;
// offsets are 16-bit and wrap inside the block.
void PlasmaFill(Block64 Field, std::uint16_t Stride, std::uint16_t X1, std::uint16_t Y1,
                std::uint16_t X2, std::uint16_t Y2, std::int16_t Lo, std::int16_t Hi);

// (Sum + Range - Random(2 Range)) div Divisor, clamped to [Lo, Hi]: one draw of Random.
std::int16_t Displace(std::int16_t Sum, std::int16_t Range, std::int16_t Divisor, std::int16_t Lo,
                      std::int16_t Hi);
