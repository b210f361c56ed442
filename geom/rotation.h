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

// One edge of the vector object: its two point indices and the two faces that meet there.
struct CubeEdge {
  std::uint8_t P0, P1, FaceA, FaceB;
};

// The vector object's model in memory: points, edges and face tints back to back, so that
// the glass-cube scene fills all three tables with one 300-byte block move.
struct VectorModel {
  Vec3 ObjectPoints[16];
  CubeEdge CubeEdges[24];
  std::uint8_t FaceTint[12];
};
static_assert(sizeof(VectorModel) == 300);
extern VectorModel ObjectModel;

// The model points of the glass-cube scene (0-7 cube A, 8-15 cube B) and their last
// projected screen positions.
inline constexpr auto& ObjectPoints = ObjectModel.ObjectPoints;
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
