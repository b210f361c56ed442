// Scene E: ten shaded balls on a ring that turns in the screen plane while it rises from
// below the screen. All balls share one 64x64 sprite, re-shaded every frame from a table of
// surface normals and a light that turns about all three axes.
#pragma once

#include <cstdint>

#include "geom/fixed_rotation.h"
#include "geom/rotation.h"
#include "gfx/block64.h"

struct BallSpan {
  std::uint8_t Start;   // first column inside the outline, 255 for an empty row
  std::uint8_t Length;  // columns inside
};

extern FixPoint BallNormals[64][64];  // [row][column], 2.14 fixed point, z < 0 facing us
extern BallSpan BallSpans[64];
extern std::uint8_t BallSprite[64][64];
extern FixPoint LightDir;
extern FixPoint LightStart;
extern Vec3 RingPoints[10];
extern ScreenPoint RingScreen[10];  // top-left corner of each ball's sprite this frame
extern std::uint16_t RingAngle;
// The scene's own off-screen frame, a 64 KB heap block used from its start.
extern Block64 BallFrame;
inline constexpr std::uint32_t BallFrameRequest = 65535;

void ToFixPoint(float X, float Y, float Z, FixPoint& P);
// The shade 0-63 of a sprite pixel with normal N under light L.
std::uint8_t ShadeNormal(FixPoint N, FixPoint L);
void ProjectRing(const Vec3& Angles, const Vec3& Offset);
// Builds BallNormals and BallSpans.
void BuildBallTables();
// Copy the ball's spans into the scene's frame, or clear them, clipped at the top and bottom.
void DrawBall(std::int16_t X, std::int16_t Y);
void EraseBall(std::int16_t X, std::int16_t Y);
