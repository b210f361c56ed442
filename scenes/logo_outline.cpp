#include "scenes/logo_outline.h"

#include <cmath>
#include <cstdlib>

ScreenPoint* EdgePos = nullptr;
Vector16* EdgeNormal = nullptr;
Vector16* EdgeLightDir = nullptr;
std::uint8_t* EdgeShade = nullptr;
ScreenPoint* InteriorPos = nullptr;

std::uint16_t EdgeCount = 0, InteriorCount = 0;
std::int16_t LightX = 0, LightY = 0;
std::int16_t LogoShift = 0;

void DecodeBitmap(const std::uint8_t* Bitmap, std::uint8_t* Frame) {
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 40; ++column) {
      const std::uint8_t bits = Bitmap[row * 40 + column];
      for (int bit = 0; bit < 8; ++bit) {
        Frame[row * 320 + column * 8 + bit] = ((bits >> bit) & 1) ? 255 : 0;
      }
    }
  }
}

namespace {

// R: to the nearest integer, ties to even.
std::int16_t RoundToInt16(long double v) {
  return static_cast<std::int16_t>(std::nearbyint(v));
}

}  // namespace

// A pixel is an outline point where the 3x3 gradient of the logo (right column minus left,
// bottom row minus top) is not zero, so the outline runs on both sides of the logo's edge.
// The normal is the negated unit gradient, worked out in floating point once per logo.
void ExtractOutline(const std::uint8_t* Frame) {
  EdgeCount = 0;
  InteriorCount = 0;
  for (int y = 1; y <= 198; ++y) {
    for (int x = 1; x <= 318; ++x) {
      auto P = [&](int dx, int dy) { return int{Frame[(y + dy) * 320 + x + dx]}; };
      const int gxRaw = P(1, -1) - P(-1, -1) + P(1, 0) - P(-1, 0) + P(1, 1) - P(-1, 1);
      const int gyRaw = P(-1, 1) - P(-1, -1) + P(0, 1) - P(0, -1) + P(1, 1) - P(1, -1);
      const float gx = static_cast<float>(gxRaw * (1.0L / 255));
      const float gy = static_cast<float>(gyRaw * (1.0L / 255));
      if (std::fabs(gx) >= 1e-6f || std::fabs(gy) >= 1e-6f) {
        const float length = static_cast<float>(
            std::sqrt(static_cast<long double>(gx) * gx + static_cast<long double>(gy) * gy));
        const float ux = static_cast<float>(static_cast<long double>(gx) / length);
        const float uy = static_cast<float>(static_cast<long double>(gy) / length);
        // The gradient points into the logo; the stored normal points out of it.
        EdgePos[EdgeCount] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        EdgeNormal[EdgeCount] = {static_cast<std::int16_t>(-RoundToInt16(16383.0L * ux)),
                                 static_cast<std::int16_t>(-RoundToInt16(16383.0L * uy))};
        ++EdgeCount;
      } else if (P(0, 0) == 255) {
        InteriorPos[InteriorCount] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        ++InteriorCount;
      }
    }
  }
}

// About 0.96 M + 0.40 m: within some 4 per cent of the true length without a square root,
// and lower for short lengths, where the shifts drop bits.
std::uint16_t ApproxDistance(std::uint16_t A, std::uint16_t B) {
  const std::uint16_t M = A > B ? A : B;
  const std::uint16_t m = A > B ? B : A;
  return static_cast<std::uint16_t>(M - (M >> 5) - (M >> 7) + (m >> 2) + (m >> 3) + (m >> 6) +
                                    (m >> 7));
}

void ComputeLightDirections() {
  for (std::uint16_t i = 0; i < EdgeCount; ++i) {
    const std::int16_t dx = static_cast<std::int16_t>(LightX - LogoShift - EdgePos[i].x);
    const std::int16_t dy = static_cast<std::int16_t>(LightY - EdgePos[i].y);
    const std::uint16_t d = ApproxDistance(static_cast<std::uint16_t>(std::abs(dx)),
                                           static_cast<std::uint16_t>(std::abs(dy)));
    // Formed in 16 bits; the + 1 keeps it above 0 when the light is on the point.
    const std::uint16_t q = static_cast<std::uint16_t>(64 * d + 1);
    // dx * 2^20 in 32 bits, wrapping as a 32-bit register does.
    const auto scaledX = static_cast<std::int32_t>(static_cast<std::uint32_t>(dx) << 20);
    const auto scaledY = static_cast<std::int32_t>(static_cast<std::uint32_t>(dy) << 20);
    EdgeLightDir[i] = {static_cast<std::int16_t>(scaledX / std::int32_t{q}),
                       static_cast<std::int16_t>(scaledY / std::int32_t{q})};
  }
}

// The dot product of light direction and normal is about 2^28 times the cosine between
// them. Up to a cosine of 1/16 (2^24) a point stays dark; facing a far light it gets
// (2^28 - 2^24) >> 22 = 60.
//
// The tables are read through local pointers: a byte stored through the global one might,
// as far as the compiler can tell, change the globals themselves, which it would then read
// again for every point (and it could not work on several points at once).
void ComputeEdgeShades() {
  const Vector16* const light = EdgeLightDir;
  const Vector16* const normal = EdgeNormal;
  std::uint8_t* const shade = EdgeShade;
  const int count = EdgeCount;
  for (int i = 0; i < count; ++i) {
    const std::int32_t s =
        std::int32_t{light[i].x} * normal[i].x + std::int32_t{light[i].y} * normal[i].y - (1 << 24);
    shade[i] = s <= 0 ? 0 : static_cast<std::uint8_t>(s >> 22);
  }
}
