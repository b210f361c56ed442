// Euler rotation, normalising and perspective projection.
#include "geom/rotation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One expected turn: the angles in degrees, and the vector `out` that `in` must become.
struct Turn {
  float ax, ay, az;
  Vec3 in, out;
};

TEST(BuildRotation, ZeroAnglesGiveTheIdentity) {
  Matrix3 m;
  BuildRotation(m, 0, 0, 0);
  // The matrix is stored row by row, so the indices divisible by 4 (0, 4 and 8) are its diagonal.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], i % 4 == 0 ? 1.0f : 0.0f) << "entry " << i;
}

TEST(BuildRotation, QuarterTurnsAboutEachAxis) {
  // A positive turn about z takes x to -y here, the opposite sense to the fixed-point
  // RotateAboutZ, which takes (100, 0) to (0, 100).
  const Turn turns[] = {
      {0, 0, 90, {1, 0, 0}, {0, -1, 0}},
      {0, 0, 90, {0, 1, 0}, {1, 0, 0}},
      {90, 0, 0, {0, 1, 0}, {0, 0, -1}},
      {0, 90, 0, {1, 0, 0}, {0, 0, -1}},
  };
  for (const Turn& t : turns) {
    Matrix3 m;
    BuildRotation(m, t.ax, t.ay, t.az);
    Vec3 v = t.in;
    RotateVector(v, m);
    SCOPED_TRACE(testing::Message() << "angles " << t.ax << " " << t.ay << " " << t.az);
    // Compared with a tolerance because the cosine of a floating-point 90 degrees need not come
    // out as exactly 0.
    EXPECT_NEAR(v.x, t.out.x, 1e-6);
    EXPECT_NEAR(v.y, t.out.y, 1e-6);
    EXPECT_NEAR(v.z, t.out.z, 1e-6);
  }
}

// For angles that mix all three axes the matrix is Rx(a) Ry(b) Rz(c), and RotateVector
// applies it to a column vector (reading the input before writing any of it).
TEST(BuildRotation, IsTheProductOfTheThreeAxisTurns) {
  // The reference is worked out in double from the three separate matrices; 400 degrees also
  // checks an angle beyond a full turn, equal to 40.
  const double a = 30 * M_PI / 180, b = -75 * M_PI / 180, c = 400 * M_PI / 180;
  const double rx[9] = {1, 0, 0, 0, cos(a), sin(a), 0, -sin(a), cos(a)};
  const double ry[9] = {cos(b), 0, sin(b), 0, 1, 0, -sin(b), 0, cos(b)};
  const double rz[9] = {cos(c), sin(c), 0, -sin(c), cos(c), 0, 0, 0, 1};
  // Writes the row-major product p * q to r, which must not overlap p or q, as they are still
  // being read while r is filled.
  auto mul = [](const double* p, const double* q, double* r) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r[3 * i + j] = p[3 * i] * q[j] + p[3 * i + 1] * q[3 + j] + p[3 * i + 2] * q[6 + j];
  };
  double rxy[9], want[9];
  mul(rx, ry, rxy);
  mul(rxy, rz, want);

  Matrix3 m;
  BuildRotation(m, 30, -75, 400);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want[i], 1e-6) << "entry " << i;

  Vec3 v{0.5f, -2, 3};
  RotateVector(v, m);
  // The minus before want[1] * 2 is the sign of v.y = -2, and likewise in the two rows below.
  EXPECT_NEAR(v.x, want[0] * 0.5 - want[1] * 2 + want[2] * 3, 1e-5);
  EXPECT_NEAR(v.y, want[3] * 0.5 - want[4] * 2 + want[5] * 3, 1e-5);
  EXPECT_NEAR(v.z, want[6] * 0.5 - want[7] * 2 + want[8] * 3, 1e-5);
}

TEST(NormalizeVector, ScalesToUnitLength) {
  // The length is sqrt(9 + 16) = 5, giving 3/5 and 4/5.
  float x = 3, y = 0, z = 4;
  NormalizeVector(x, y, z);
  EXPECT_FLOAT_EQ(x, 0.6f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_FLOAT_EQ(z, 0.8f);
}

// The point arrays are shared by all these tests, so SetUp refills their first 16 entries each
// time. The expected values follow x = 160 + round(110 * x / (z + 6)) and y = 100 + round(100 * y
// / (z + 6)), taken after rotation and offset.
class Projection : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 16; ++i) {
      ObjectPoints[i] = {0, 0, 0};
      // Each slot gets its own x, so a slot that was written, or written from the wrong index,
      // shows up.
      ProjectedPoints[i] = {static_cast<std::int16_t>(-1000 - i), 7};
    }
  }
  // Projects ObjectPoints[0] with no rotation.
  static ScreenPoint Project(Vec3 point, Vec3 offset = {0, 0, 0}) {
    ObjectPoints[0] = point;
    // The range includes its last index, so 0, 0 is one point.
    TransformAndProject(0, 0, {0, 0, 0}, {0, 0, 0}, offset);
    return ProjectedPoints[0];
  }
};

TEST_F(Projection, EmptyRangeChangesNothingAndOnePointRangeOnlyThatPoint) {
  ObjectPoints[4] = ObjectPoints[5] = {1, 1, 0};
  // First above last is the empty range; points 4 and 5 are both set, so a write to either slot
  // would show.
  TransformAndProject(5, 4, {10, 20, 30}, {0, 0, 0}, {0, 0, 0});
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ProjectedPoints[i].x, -1000 - i) << i;
  TransformAndProject(4, 4, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(ProjectedPoints[i].x, i == 4 ? 178 : -1000 - i) << i;
    EXPECT_EQ(ProjectedPoints[i].y, i == 4 ? 117 : 7) << i;
  }
}

TEST_F(Projection, CentreAndUnitPoint) {
  const ScreenPoint origin = Project({0, 0, 0});
  EXPECT_EQ(origin.x, 160);
  EXPECT_EQ(origin.y, 100);
  const ScreenPoint unit = Project({1, 1, 0});  // 110/6 = 18.33, 100/6 = 16.67
  EXPECT_EQ(unit.x, 178);
  EXPECT_EQ(unit.y, 117);
}

// The arm from pivot to point is zero, so no angle can move it and only the offset shifts it.
TEST_F(Projection, APointAtThePivotStaysThereWhateverTheAngles) {
  const Vec3 pivot{1, -0.5f, 2};
  ObjectPoints[3] = pivot;
  for (float angle : {0.0f, 37.0f, 123.5f, -200.0f}) {
    TransformAndProject(3, 3, {angle, 81, angle * 2}, pivot, {0.5f, 0.25f, 0});
    // (1.5, -0.25, 2): 110 * 1.5 / 8 = 20.6, 100 * -0.25 / 8 = -3.1
    EXPECT_EQ(ProjectedPoints[3].x, 181) << angle;
    EXPECT_EQ(ProjectedPoints[3].y, 97) << angle;
  }
}

// Quotients of exactly n + 0.5 round to the even neighbour.
TEST_F(Projection, RoundsHalvesToEven) {
  struct Case {
    Vec3 point;
    int x, y;
  };
  // Depths 5 + 6 = 11 and 14 + 6 = 20 make the quotients exact halves: 110 * 0.25 / 11 = 2.5 and
  // 100 * 0.5 / 20 = 2.5. Having both 2.5 and 7.5 tells rounding to even from always rounding up
  // or always down.
  const Case cases[] = {
      {{0.25f, 0, 5}, 162, 100},   // 2.5 -> 2
      {{0.75f, 0, 5}, 168, 100},   // 7.5 -> 8
      {{-0.25f, 0, 5}, 158, 100},  // -2.5 -> -2
      {{0, 0.5f, 14}, 160, 102},   // 2.5 -> 2
      {{0, 1.5f, 14}, 160, 108},   // 7.5 -> 8
      {{0, -1.5f, 14}, 160, 92},   // -7.5 -> -8
  };
  for (const Case& c : cases) {
    const ScreenPoint p = Project(c.point);
    EXPECT_EQ(p.x, c.x) << c.point.x << " " << c.point.y << " " << c.point.z;
    EXPECT_EQ(p.y, c.y) << c.point.x << " " << c.point.y << " " << c.point.z;
  }
}

// The offset is added after the rotation; a sum beyond 16 bits keeps its low 16 bits.
TEST_F(Projection, KeepsTheLowSixteenBitsOfTheSum) {
  const ScreenPoint p = Project({500, -400, 0}, {500, 0, -5});  // depth 1
  // 110160 - 65536 = 44624, which reads as -20912 in a signed 16-bit x; for y, -39900 + 65536 =
  // 25636.
  EXPECT_EQ(p.x, static_cast<std::int16_t>((110000 + 160) & 0xFFFF));
  EXPECT_EQ(p.y, static_cast<std::int16_t>((-40000 + 100) & 0xFFFF));
}

}  // namespace
