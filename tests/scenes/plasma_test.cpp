// The plasma fractal: the stop rule, which points a square computes and in what order, the
// draws of Random, the clamp and the 16-bit wrap of the field.
#include "scenes/plasma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scenes/random.h"

namespace {

// The show's generator, step by step: what Random(n) gives after `seed`.
std::uint16_t NextDraw(std::uint32_t& seed, std::uint16_t n) {
  seed = seed * 134775813u + 1u;
  return static_cast<std::uint16_t>((std::uint64_t{seed} * n) >> 32);
}

// The first seed from which Random(n) gives r.
std::uint32_t SeedDrawing(std::uint16_t n, std::uint16_t r) {
  for (std::uint32_t seed = 0;; ++seed) {
    std::uint32_t s = seed;
    if (NextDraw(s, n) == r) return seed;
  }
}

struct Field {
  std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(65536, 0);
  Block64 Block{Bytes.data()};
  std::uint8_t& operator()(int stride, int x, int y) { return Block[stride * y + x]; }
};

TEST(Displace, DividesTheDisplacedSumAndClamps) {
  // Displace(10, 3, 2, 1, 250) draws Random(6) = r and gives (13 - r) div 2.
  const int expected[6] = {6, 6, 5, 5, 4, 4};
  for (std::uint16_t r = 0; r < 6; ++r) {
    RandomSeed = SeedDrawing(6, r);
    EXPECT_EQ(Displace(10, 3, 2, 1, 250), expected[r]) << "r = " << r;
  }
  // Truncation towards zero, then the bounds: (0 + 3 - 5) div 2 = -1.
  RandomSeed = SeedDrawing(6, 5);
  EXPECT_EQ(Displace(0, 3, 2, -16000, 16000), -1);
  RandomSeed = SeedDrawing(6, 5);
  EXPECT_EQ(Displace(0, 3, 2, 1, 250), 1);
  RandomSeed = SeedDrawing(6, 0);
  EXPECT_EQ(Displace(500, 3, 2, 1, 250), 250);
}

TEST(PlasmaFill, StopsOnlyWhenBothSidesAreBelowTwo) {
  struct Case {
    int Width, Height;
    int Draws;  // one per computed point
  };
  // A flat 2 x 0 square computes its top midpoint, its right corner (the right edge midpoint,
  // being 0) and its centre; the bottom midpoint is the top one again and is already set.
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 3}, {0, 2, 3}};
  for (const Case& c : cases) {
    Field f;
    f(320, 0, 0) = 128;
    RandomSeed = 99;
    std::uint32_t seed = 99;
    for (int i = 0; i < c.Draws; ++i) NextDraw(seed, 1);
    PlasmaFill(f.Block, 320, 0, 0, c.Width, c.Height, 1, 250);
    EXPECT_EQ(RandomSeed, seed) << c.Width << " x " << c.Height;
    const int written = static_cast<int>(
        std::count_if(f.Bytes.begin(), f.Bytes.end(), [](std::uint8_t b) { return b != 0; }));
    EXPECT_EQ(written, c.Draws == 0 ? 1 : 3) << c.Width << " x " << c.Height;
  }
}

// A 4 x 4 square: every point but the corners is computed once, in the order of the list,
// from the points it names; a centre from four, an edge midpoint from two.
TEST(PlasmaFill, ComputesThePointsDepthFirstInTheirOrder) {
  struct Step {
    int X, Y;
    int From[4][2];
    int Count;
    int Range;
  };
  // clang-format off
  const Step steps[] = {
      // The whole square: top, left, right, bottom, centre (Range (4 + 4) 5 div 3 = 13).
      {2, 0, {{0, 0}, {4, 0}}, 2, 13}, {0, 2, {{0, 0}, {0, 4}}, 2, 13},
      {4, 2, {{4, 0}, {4, 4}}, 2, 13}, {2, 4, {{0, 4}, {4, 4}}, 2, 13},
      {2, 2, {{0, 0}, {0, 4}, {4, 0}, {4, 4}}, 4, 13},
      // Top-left quadrant (Range 6).
      {1, 0, {{0, 0}, {2, 0}}, 2, 6}, {0, 1, {{0, 0}, {0, 2}}, 2, 6},
      {2, 1, {{2, 0}, {2, 2}}, 2, 6}, {1, 2, {{0, 2}, {2, 2}}, 2, 6},
      {1, 1, {{0, 0}, {0, 2}, {2, 0}, {2, 2}}, 4, 6},
      // Top-right: its left midpoint (2, 1) is already set.
      {3, 0, {{2, 0}, {4, 0}}, 2, 6}, {4, 1, {{4, 0}, {4, 2}}, 2, 6},
      {3, 2, {{2, 2}, {4, 2}}, 2, 6}, {3, 1, {{2, 0}, {2, 2}, {4, 0}, {4, 2}}, 4, 6},
      // Bottom-left: its top midpoint (1, 2) is already set.
      {0, 3, {{0, 2}, {0, 4}}, 2, 6}, {2, 3, {{2, 2}, {2, 4}}, 2, 6},
      {1, 4, {{0, 4}, {2, 4}}, 2, 6}, {1, 3, {{0, 2}, {0, 4}, {2, 2}, {2, 4}}, 4, 6},
      // Bottom-right: top (3, 2) and left (2, 3) are already set.
      {4, 3, {{4, 2}, {4, 4}}, 2, 6}, {3, 4, {{2, 4}, {4, 4}}, 2, 6},
      {3, 3, {{2, 2}, {2, 4}, {4, 2}, {4, 4}}, 4, 6},
  };
  // clang-format on
  Field f;
  f(320, 0, 0) = 128;
  f(320, 4, 0) = 40;
  f(320, 0, 4) = 90;
  f(320, 4, 4) = 200;
  RandomSeed = 12345;
  PlasmaFill(f.Block, 320, 0, 0, 4, 4, 1, 250);

  std::uint32_t seed = 12345;
  for (const Step& s : steps) {
    int sum = 0;
    for (int i = 0; i < s.Count; ++i) sum += f(320, s.From[i][0], s.From[i][1]);
    const int r = NextDraw(seed, static_cast<std::uint16_t>(2 * s.Range));
    const int v = std::clamp((sum + s.Range - r) / (s.Count == 2 ? 2 : 4), 1, 250);
    EXPECT_EQ(f(320, s.X, s.Y), v) << "point (" << s.X << ", " << s.Y << ")";
  }
  EXPECT_EQ(RandomSeed, seed);
}

TEST(PlasmaFill, SkipsEdgePointsAlreadySetButAlwaysWritesTheCentre) {
  // A 2 x 2 square with its top midpoint and its centre already set.
  Field f;
  f(320, 0, 0) = 100;
  f(320, 1, 0) = 7;
  f(320, 1, 1) = 9;
  RandomSeed = 4242;
  std::uint32_t seed = 4242;
  PlasmaFill(f.Block, 320, 0, 0, 2, 2, 1, 250);
  EXPECT_EQ(f(320, 1, 0), 7);
  // Left, right, bottom (Range 6) and the centre, from corners 100, 0, 0, 0.
  const int left = std::clamp((100 + 6 - NextDraw(seed, 12)) / 2, 1, 250);
  const int right = std::clamp((0 + 6 - NextDraw(seed, 12)) / 2, 1, 250);
  const int bottom = std::clamp((0 + 6 - NextDraw(seed, 12)) / 2, 1, 250);
  const int centre = std::clamp((100 + 6 - NextDraw(seed, 12)) / 4, 1, 250);
  EXPECT_EQ(f(320, 0, 1), left);
  EXPECT_EQ(f(320, 2, 1), right);
  EXPECT_EQ(f(320, 1, 2), bottom);
  EXPECT_EQ(f(320, 1, 1), centre);
  EXPECT_EQ(RandomSeed, seed);
}

TEST(PlasmaFill, ReadsAllFourCornersBeforeWritingAnyPoint) {
  // With a stride of 2 the left midpoint (0, 1) is the top-right corner (2, 0) and the right
  // midpoint (2, 1) is the bottom-left corner (0, 2): the points after them must still see
  // the corners' values from before the square began.
  Field f;
  f(2, 0, 0) = 128;
  f(2, 2, 2) = 60;  // bottom-right, offset 6
  RandomSeed = 777;
  std::uint32_t seed = 777;
  PlasmaFill(f.Block, 2, 0, 0, 2, 2, 1, 250);
  const int top = std::clamp((128 + 0 + 6 - NextDraw(seed, 12)) / 2, 1, 250);
  const int left = std::clamp((128 + 0 + 6 - NextDraw(seed, 12)) / 2, 1, 250);
  const int right = std::clamp((0 + 60 + 6 - NextDraw(seed, 12)) / 2, 1, 250);
  const int bottom = std::clamp((0 + 60 + 6 - NextDraw(seed, 12)) / 2, 1, 250);
  const int centre = std::clamp((128 + 0 + 0 + 60 + 6 - NextDraw(seed, 12)) / 4, 1, 250);
  EXPECT_EQ(f.Bytes[1], top);
  EXPECT_EQ(f.Bytes[2], left);
  EXPECT_EQ(f.Bytes[4], right);
  EXPECT_EQ(f.Bytes[5], bottom);
  EXPECT_EQ(f.Bytes[3], centre);
}

TEST(PlasmaFill, FillsTheWholeTorusWithStride256) {
  Field f;
  f.Bytes[0] = 128;
  RandomSeed = 0;
  PlasmaFill(f.Block, 256, 0, 0, 256, 256, 1, 250);
  // Every byte is computed and within the bounds.
  EXPECT_TRUE(std::all_of(f.Bytes.begin(), f.Bytes.end(),
                          [](std::uint8_t b) { return b >= 1 && b <= 250; }));
  // The first square read TL = BL = 128 (row 256 wraps to row 0) and TR = BR = 0 (column
  // 256 of row 0 is column 0 of row 1); its bottom midpoint is its top one again.
  std::uint32_t seed = 0;
  const int top = std::clamp((128 + 0 + 853 - NextDraw(seed, 1706)) / 2, 1, 250);
  const int left = std::clamp((128 + 128 + 853 - NextDraw(seed, 1706)) / 2, 1, 250);
  const int right = std::clamp((0 + 0 + 853 - NextDraw(seed, 1706)) / 2, 1, 250);
  const int centre = std::clamp((256 + 853 - NextDraw(seed, 1706)) / 4, 1, 250);
  EXPECT_EQ(f.Bytes[128], top);
  EXPECT_EQ(f.Bytes[256 * 128], left);
  EXPECT_EQ(f.Bytes[256 * 128 + 256], right);
  EXPECT_EQ(f.Bytes[256 * 128 + 128], centre);
}

TEST(PlasmaFill, StoresTheLowByteOfNegativeValues) {
  // An 8 x 8 square over zeros: the top midpoint is (0 + 26 - r) div 2, -3 for r = 33 (the
  // division truncates towards zero).
  Field f;
  RandomSeed = SeedDrawing(52, 33);
  PlasmaFill(f.Block, 320, 0, 0, 8, 8, -16000, 16000);
  EXPECT_EQ(f(320, 4, 0), 253);
}

}  // namespace
