// The program's one random source: its first draws from seed 0, and that a draw only
// ever moves the one global sequence on.
#include "scenes/random.h"

#include <gtest/gtest.h>

namespace {

TEST(Random, DrawsTheSequenceOfSeedZero) {
  RandomSeed = 0;
  // Seed := Seed * 134775813 + 1 (mod 2^32); result := (Seed * N) >> 32.
  struct Draw {
    std::uint16_t N, Result;
    std::uint32_t Seed;
  };
  const Draw draws[] = {
      {10, 0, 1u},          {65535, 2056, 134775814u},
      {10, 8, 3698175007u}, {65535, 13276, 870078620u},
      {1, 0, 1172187917u},
  };
  for (const Draw& d : draws) {
    EXPECT_EQ(Random(d.N), d.Result);
    EXPECT_EQ(RandomSeed, d.Seed);
  }
}

TEST(Random, ResultsStayBelowN) {
  RandomSeed = 0xFFFFFFFFu;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_LT(Random(7), 7);
    ASSERT_LT(Random(65535), 65535);
  }
}

}  // namespace
