// The point machinery of the lit logos: decoding a one-bit logo, splitting it into outline
// and inside points once, and lighting the outline points from a point light as often as
// the light moves. The arrays belong to the caller, which points these globals at them.
// Uses nothing beyond the standard library, so the build's logo packer compiles it too.
#pragma once

#include <cstdint>

#include "geom/rotation.h"

// Two signed 16-bit components: a normal (16383 = 1.0) or a light direction (16384 = 1.0).
struct Vector16 {
  std::int16_t x, y;
};

inline constexpr std::uint16_t EdgeCapacity = 4500;
inline constexpr std::uint16_t InteriorCapacity = 3300;
// A logo bitmap: 200 rows of 40 bytes, bit 0 of a byte its leftmost pixel, 1 = logo.
inline constexpr std::uint32_t LogoBitmapBytes = 8000;

extern ScreenPoint* EdgePos;      // bitmap position of each outline point
extern Vector16* EdgeNormal;      // outward unit normal, 16383 standing for 1.0
extern Vector16* EdgeLightDir;    // direction to the light, about 16384 long
extern std::uint8_t* EdgeShade;   // brightness, 0 upwards (about 60 facing a far light)
extern ScreenPoint* InteriorPos;  // bitmap position of each inside point

extern std::uint16_t EdgeCount, InteriorCount;
extern std::int16_t LightX, LightY;  // light position in screen pixels, may be off screen
extern std::int16_t LogoShift;       // added to a point's x where it is drawn

// Frame (64000 bytes) := 255 where the bitmap has a 1, else 0.
void DecodeBitmap(const std::uint8_t* Bitmap, std::uint8_t* Frame);
// Fills the point arrays and counts from a frame of 0/255 pixels, in row order. Checks no
// capacity: the caller's arrays must hold every point of the logo.
void ExtractOutline(const std::uint8_t* Frame);
// A shift-and-add estimate of sqrt(A^2 + B^2).
std::uint16_t ApproxDistance(std::uint16_t A, std::uint16_t B);
// EdgeLightDir from EdgePos, LightX, LightY and LogoShift.
void ComputeLightDirections();
// EdgeShade from EdgeLightDir and EdgeNormal.
void ComputeEdgeShades();
