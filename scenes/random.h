// The program's one pseudo-random source. The seed is 0 at program start and never set
// again, so every run draws the same sequence.
#pragma once

#include <cstdint>

extern std::uint32_t RandomSeed;

// A number from 0 to N - 1.
std::uint16_t Random(std::uint16_t N);
