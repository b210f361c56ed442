/*
 * Steps a linear congruential seed, then scales it below N.
 */
#include "scenes/random.h"

std::uint32_t RandomSeed = 0;

std::uint16_t Random(std::uint16_t N) {
  RandomSeed = RandomSeed * 134775813u + 1u;
  // An N of 0 gives 0.
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(RandomSeed) * N) >> 32);
}
