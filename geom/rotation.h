// Floating-point Euler rotation and perspective projection shared by the 3D scenes.
// Values are stored as 32-bit floats between steps; products and sums inside one
// expression are formed at extended precision (long double), as on the x87.
#pragma once

#include <cstdint>

struct Vec3 {
  float x, y, z;
};

// Row-major: row r holds m[3r], m[3r + 1], m[3r + 2].
struct Matrix3 {
  float m[9];
};

struct ScreenPoint {
  std::int16_t x, y;
};

// The model points of the glass-cube scene (0-7 cube A, 8-15 cube B) and their last
// projected screen positions.
extern Vec3 ObjectPoints[16];
extern ScreenPoint ProjectedPoints[16];

inline constexpr long double DegToRad = 0.017453292519943295L;

// M := Rx(AngleX) * Ry(AngleY) * Rz(AngleZ), angles in degrees.
void BuildRotation(Matrix3& M, float AngleX, float AngleY, float AngleZ);
// V := M * V.
void RotateVector(Vec3& V, const Matrix3& M);
// Scales (X, Y, Z) to unit length; never given the zero vector.
void NormalizeVector(float& X, float& Y, float& Z);
// Rotates ObjectPoints[First..Last] about Pivot, moves them by Offset and projects them
// into ProjectedPoints[First..Last]. Builds the matrix even for an empty range.
void TransformAndProject(std::uint8_t First, std::uint8_t Last, Vec3 Angles, Vec3 Pivot,
                         Vec3 Offset);
