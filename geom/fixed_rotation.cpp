/*
 * Rotates integer points without floating point at run time. BuildTrigTables fills the tables
 * during static initialisation, SelectAngle copies one pair into CurrentCos and CurrentSin, and
 * the three rotations use that pair until the next call. SelectAngle must therefore come before a
 * rotation. Points are overwritten, so rounding builds up if the same array is turned repeatedly.
 */
#include "geom/fixed_rotation.h"

#include <cmath>

std::int16_t CosTable[371];
std::int16_t SinTable[371];
std::int16_t CurrentCos;
std::int16_t CurrentSin;

namespace {

constexpr long double Pi = 3.14159265358979323846264338327950288L;

// The product of a coordinate and a table value, scaled down on its own: floor(a t / 16384).
std::int16_t P(std::int16_t a, std::int16_t t) {
  // The shift rounds towards minus infinity: with t = 8192 (a half), 1 gives 0 but -1 gives -1.
  return static_cast<std::int16_t>((std::int32_t{a} * t) >> 14);
}

std::int16_t Sum(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(a + b);
}
std::int16_t Difference(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(a - b);
}

// The package's initialisation: the tables exist before the program's first statement.
[[maybe_unused]] const bool TablesBuilt = (BuildTrigTables(), true);

}  // namespace

void BuildTrigTables() {
  for (int i = 0; i <= 370; ++i) {
    const long double angle = i / 180.0L * Pi;
    CosTable[i] = static_cast<std::int16_t>(std::nearbyint(std::cos(angle) * 16384.0L));
    SinTable[i] = static_cast<std::int16_t>(std::nearbyint(std::sin(angle) * 16384.0L));
  }
}

// Angle is in whole degrees and indexes the tables directly, so it must be 0 to 370.
void SelectAngle(std::uint16_t Angle) {
  CurrentCos = CosTable[Angle];
  CurrentSin = SinTable[Angle];
}

void RotateAboutZ(FixPoint* Points, std::uint16_t Count) {
  const std::int16_t c = CurrentCos, s = CurrentSin;
  for (FixPoint* p = Points; p != Points + Count; ++p) {
    // Both old coordinates are needed by both formulas. At 90 degrees (100, 0) becomes (0, 100).
    const std::int16_t x = p->x, y = p->y;
    p->x = Difference(P(x, c), P(y, s));
    p->y = Sum(P(y, c), P(x, s));
  }
}

void RotateAboutX(FixPoint* Points, std::uint16_t Count) {
  const std::int16_t c = CurrentCos, s = CurrentSin;
  for (FixPoint* p = Points; p != Points + Count; ++p) {
    // The signs are the reverse of the other two axes: at 90 degrees y = 100 becomes z = -100.
    const std::int16_t y = p->y, z = p->z;
    p->y = Sum(P(y, c), P(z, s));
    p->z = Difference(P(z, c), P(y, s));
  }
}

void RotateAboutY(FixPoint* Points, std::uint16_t Count) {
  const std::int16_t c = CurrentCos, s = CurrentSin;
  for (FixPoint* p = Points; p != Points + Count; ++p) {
    const std::int16_t x = p->x, z = p->z;
    p->x = Difference(P(x, c), P(z, s));
    p->z = Sum(P(z, c), P(x, s));
  }
}
