// The fixed-point tables and the integer rotations.
#include "geom/fixed_rotation.h"

#include <gtest/gtest.h>

namespace {

// Entries are in units of 1/16384: cos 30 = 0.86603 * 16384 = 14188.96, held as 14189. The row for
// 370 has the values of 10 degrees, so the tables must run on past a full turn.
TEST(TrigTables, HoldTheRoundedValuesFromProgramStart) {
  // Built by the package's own initialisation, before any test runs.
  struct Entry {
    int Angle, Cos, Sin;
  };
  for (const Entry& e : {Entry{0, 16384, 0},
                         {1, 16382, 286},
                         {30, 14189, 8192},
                         {45, 11585, 11585},
                         {60, 8192, 14189},
                         {90, 0, 16384},
                         {180, -16384, 0},
                         {270, 0, -16384},
                         {360, 16384, 0},
                         {370, 16135, 2845}}) {
    EXPECT_EQ(CosTable[e.Angle], e.Cos) << e.Angle;
    EXPECT_EQ(SinTable[e.Angle], e.Sin) << e.Angle;
  }
}

TEST(FixedRotation, ZeroAndFullTurnsLeaveEveryPointExactly) {
  for (std::uint16_t angle : {0, 360}) {
    // The points include both ends of the 16-bit range. With cosine 16384 and sine 0 a product
    // gives its coordinate back unrounded, so even these must match exactly.
    FixPoint points[3] = {{1000, -3, 7}, {-32768, 32767, 1}, {16384, -16384, 5}};
    const FixPoint before[3] = {points[0], points[1], points[2]};
    SelectAngle(angle);
    RotateAboutZ(points, 3);
    RotateAboutX(points, 3);
    RotateAboutY(points, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(points[i].x, before[i].x);
      EXPECT_EQ(points[i].y, before[i].y);
      EXPECT_EQ(points[i].z, before[i].z);
    }
  }
}

TEST(FixedRotation, QuarterTurnsAboutEachAxis) {
  // The selected angle stays in force for all three rotations below.
  SelectAngle(90);
  FixPoint p = {1000, -3, 7};
  // With c = 0 and s = 16384, x' = P(x, c) - P(y, s) = 0 + 3 and y' = P(x, s) + P(y, c) = 1000.
  RotateAboutZ(&p, 1);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 1000);
  EXPECT_EQ(p.z, 7);
  p = {5, 200, -40};
  RotateAboutX(&p, 1);  // (y, z) -> (z, -y)
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, -40);
  EXPECT_EQ(p.z, -200);
  p = {200, 5, -40};
  RotateAboutY(&p, 1);  // (x, z) -> (-z, x)
  EXPECT_EQ(p.x, 40);
  EXPECT_EQ(p.y, 5);
  EXPECT_EQ(p.z, 200);
}

TEST(FixedRotation, EachProductIsFlooredOnItsOwn) {
  // 45 degrees: small coordinates collapse; P(-1, 286) = -1 while P(1, 286) = 0.
  SelectAngle(45);
  // P(1, 11585) = floor(0.707) = 0, so y' = 0 + 0; flooring after the addition would give
  // floor(1.414) = 1.
  FixPoint p = {1, 1, 0};
  RotateAboutZ(&p, 1);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  SelectAngle(1);
  p = {0, -1, 0};
  RotateAboutZ(&p, 1);  // x' = P(0, c) - P(-1, s) = 0 - (-1)
  EXPECT_EQ(p.x, 1);
  p = {0, 1, 0};
  RotateAboutZ(&p, 1);  // x' = 0 - P(1, 286) = 0
  EXPECT_EQ(p.x, 0);
}

// As a signed 16-bit value 46338 is 46338 - 65536 = -19198; a sum clamped to the range would be
// 32767 and fail here.
TEST(FixedRotation, SumsWrapInSixteenBits) {
  SelectAngle(45);
  FixPoint p = {32767, 32767, 0};
  RotateAboutZ(&p, 1);
  // y' = 2 * floor(32767 * 11585 / 16384) = 2 * 23169 = 46338, which wraps.
  EXPECT_EQ(p.y, static_cast<std::int16_t>(46338));
}

TEST(FixedRotation, CountOneTouchesExactlyOnePoint) {
  SelectAngle(90);
  // The points are equal, so a loop that ran one too far would turn the second into (0, 100) as
  // well and be noticed.
  FixPoint points[2] = {{100, 0, 0}, {100, 0, 0}};
  RotateAboutZ(points, 1);
  EXPECT_EQ(points[0].x, 0);
  EXPECT_EQ(points[0].y, 100);
  EXPECT_EQ(points[1].x, 100);
  EXPECT_EQ(points[1].y, 0);
}

}  // namespace
