/*
 * Turns model points into screen positions. TransformAndProject builds one matrix from the three
 * angles with BuildRotation, runs each point through RotateVector, shifts it and divides by its
 * depth. ObjectPoints is only read, so every call starts from the unrotated model and no rounding
 * error builds up between calls. The results stay in ProjectedPoints until the same range is
 * projected again.
 */
#include "geom/rotation.h"

#include <cmath>

VectorModel ObjectModel;
ScreenPoint ProjectedPoints[16];

void BuildRotation(Matrix3& M, float AngleX, float AngleY, float AngleZ) {
  using X = long double;
  const X a = AngleX * DegToRad, b = AngleY * DegToRad, c = AngleZ * DegToRad;
  // Sines and cosines are rounded to float before they are multiplied, so the matrix entries
  // depend on this step as well as on the final rounding.
  const float ca = static_cast<float>(std::cos(a)), sa = static_cast<float>(std::sin(a));
  const float cb = static_cast<float>(std::cos(b)), sb = static_cast<float>(std::sin(b));
  const float cc = static_cast<float>(std::cos(c)), sc = static_cast<float>(std::sin(c));
  M.m[0] = static_cast<float>(X(cb) * cc);
  M.m[1] = static_cast<float>(X(cb) * sc);
  M.m[2] = sb;
  M.m[3] = static_cast<float>(-X(ca) * sc - X(sa) * sb * cc);
  M.m[4] = static_cast<float>(X(ca) * cc - X(sa) * sb * sc);
  M.m[5] = static_cast<float>(X(sa) * cb);
  M.m[6] = static_cast<float>(X(sa) * sc - X(ca) * sb * cc);
  M.m[7] = static_cast<float>(-X(sa) * cc - X(ca) * sb * sc);
  M.m[8] = static_cast<float>(X(ca) * cb);
}

void RotateVector(Vec3& V, const Matrix3& M) {
  using X = long double;
  const float* m = M.m;
  // V is copied first because all three sums need its old components.
  const X x = V.x, y = V.y, z = V.z;
  const float nx = static_cast<float>(m[0] * x + m[1] * y + m[2] * z);
  const float ny = static_cast<float>(m[3] * x + m[4] * y + m[5] * z);
  const float nz = static_cast<float>(m[6] * x + m[7] * y + m[8] * z);
  V = {nx, ny, nz};
}

void NormalizeVector(float& X, float& Y, float& Z) {
  using L = long double;
  // The reciprocal length is rounded to float and then shared: (3, 0, 4) gives 0.2 and so about
  // (0.6, 0, 0.8).
  const float s = static_cast<float>(1.0L / std::sqrt(L(X) * X + L(Y) * Y + L(Z) * Z));
  X = static_cast<float>(L(X) * s);
  Y = static_cast<float>(L(Y) * s);
  Z = static_cast<float>(L(Z) * s);
}

namespace {

// Nearest integer (ties to even) of the quotient, plus the screen centre, kept to 16 bits.
std::int16_t ProjectCoordinate(long double scaled, long double depth, std::int32_t centre) {
  const auto whole = static_cast<std::int32_t>(std::llrint(scaled / depth));
  // Adding the centre as unsigned wraps instead of overflowing, and the cast keeps the low 16
  // bits.
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(whole) + centre);
}

}  // namespace

// First and Last are inclusive and must be below 16, the size of both arrays.
void TransformAndProject(std::uint8_t First, std::uint8_t Last, Vec3 Angles, Vec3 Pivot,
                         Vec3 Offset) {
  using X = long double;
  Matrix3 M;
  BuildRotation(M, Angles.x, Angles.y, Angles.z);
  if (First > Last) return;
  for (int i = First; i <= Last; ++i) {
    Vec3 v{ObjectPoints[i].x - Pivot.x, ObjectPoints[i].y - Pivot.y, ObjectPoints[i].z - Pivot.z};
    RotateVector(v, M);
    v.x = static_cast<float>(X(v.x) + Pivot.x + Offset.x);
    v.y = static_cast<float>(X(v.y) + Pivot.y + Offset.y);
    v.z = static_cast<float>(X(v.z) + Pivot.z + Offset.z);
    // The viewpoint lies at z = -6, so a point must not land there. For v = (1, 1, -1) the depth
    // is 5, giving x = 110 / 5 + 160 = 182 and y = 100 / 5 + 100 = 120.
    const X depth = X(v.z) + 6.0f;
    ProjectedPoints[i].x = ProjectCoordinate(110.0f * X(v.x), depth, 160);
    ProjectedPoints[i].y = ProjectCoordinate(100.0f * X(v.y), depth, 100);
  }
}
