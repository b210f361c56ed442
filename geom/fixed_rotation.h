// Integer-only rotation: sine and cosine tables in 2.14 fixed point (16384 = 1.0), built
// once at program start, and rotations of point arrays about x, y or z by the angle
// chosen with SelectAngle.
#pragma once

#include <cstdint>

struct FixPoint {
  std::int16_t x, y, z;
};

// Entry i: cos and sin of i degrees times 16384, for 0 to 370 degrees.
extern std::int16_t CosTable[371];
extern std::int16_t SinTable[371];
// The pair chosen by the last SelectAngle.
extern std::int16_t CurrentCos;
extern std::int16_t CurrentSin;

// Fills both tables; runs by itself when the program starts.
void BuildTrigTables();
void SelectAngle(std::uint16_t Angle);

// Each turns Count (at least 1) consecutive points through the selected angle.
void RotateAboutZ(FixPoint* Points, std::uint16_t Count);
void RotateAboutX(FixPoint* Points, std::uint16_t Count);
void RotateAboutY(FixPoint* Points, std::uint16_t Count);
