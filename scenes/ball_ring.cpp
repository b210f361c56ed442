// The ball's surface normals are worked out once in floating point and kept in 2.14 fixed
// point, so a frame needs only integers: the light is turned afresh from LightStart with
// the fixed-point rotations, each pixel inside the outline is shaded from the dot product
// of its normal and the light, and the one sprite is copied to the ten places of the ring
// (turned in the screen plane and projected orthographically) in the scene's own frame.
// After the frame is copied to the screen only the balls' spans are cleared again.
#include "scenes/ball_ring.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "gfx/vga.h"
#include "scenes/scenes.h"
#include "sync/position.h"

FixPoint BallNormals[64][64];
BallSpan BallSpans[64];
std::uint8_t BallSprite[64][64];
FixPoint LightDir;
FixPoint LightStart;
Vec3 RingPoints[10];
ScreenPoint RingScreen[10];
std::uint16_t RingAngle;
Block64 BallFrame;

namespace {

Vec3 RingAngles;
Vec3 RingOffset;

// Nearest integer, ties to even, of a value at extended precision; low 16 bits of the
// 32-bit sum with `add`.
std::int16_t RoundPlus(long double value, std::int32_t add) {
  const auto whole = static_cast<std::int32_t>(std::llrint(value));
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(whole) + add);
}

// 16384 times a coordinate, nearest integer with ties to even, kept to its low 16 bits.
std::int16_t FixCoordinate(float value) {
  return static_cast<std::int16_t>(std::lrint(16384.0L * value));
}

void SetBallColours() {
  // Shades 0-63 are the colour indices: red k, green k div 4, blue k div 2.
  for (int k = 0; k < 64; ++k) {
    OutPort(DacWriteIndexPort, static_cast<std::uint8_t>(k));
    OutPort(DacDataPort, static_cast<std::uint8_t>(k));
    OutPort(DacDataPort, static_cast<std::uint8_t>(k / 4));
    OutPort(DacDataPort, static_cast<std::uint8_t>(k / 2));
  }
}

void BuildRing() {
  RingPoints[0] = {static_cast<float>(-0.6L), static_cast<float>(0.6L), 0.0f};
  Matrix3 M;
  for (int n = 1; n <= 9; ++n) {
    BuildRotation(M, 0, 0, static_cast<float>(36 * n));
    RingPoints[n] = RingPoints[0];
    RotateVector(RingPoints[n], M);
  }
}

void TurnLight() {
  LightDir = LightStart;
  SelectAngle(RingAngle);
  RotateAboutX(&LightDir, 1);
  SelectAngle(RingAngle);
  RotateAboutY(&LightDir, 1);
  SelectAngle(static_cast<std::uint16_t>(360 - RingAngle));
  RotateAboutZ(&LightDir, 1);
}

#if defined(__SSE2__)
// The normals' components laid out for eight pixels at a time, copied from BallNormals as
// the scene starts: z and y side by side for each pixel (one multiply-add instruction
// gives z Lz + y Ly for four pixels), x and z each in a row of their own.
struct SplitNormals {
  std::int16_t ZY[64][128];
  std::int16_t X[64][64], Z[64][64];
};
SplitNormals BallNormalParts;

void SplitBallNormals() {
  for (int j = 0; j < 64; ++j) {
    for (int c = 0; c < 64; ++c) {
      const FixPoint n = BallNormals[j][c];
      BallNormalParts.ZY[j][2 * c] = n.z;
      BallNormalParts.ZY[j][2 * c + 1] = n.y;
      BallNormalParts.X[j][c] = n.x;
      BallNormalParts.Z[j][c] = n.z;
    }
  }
}

// ShadeNormal for eight pixels of a row. The sums wrap in 32 bits as there (the
// multiply-add's one overflow, two products of 2^30, wraps the same way); the shifted
// sums are at most 1023 and fit 16 bits, where the rest is worked out.
void ShadeEight(const std::int16_t* zy, const std::int16_t* x, const std::int16_t* z,
                FixPoint light, std::uint8_t* to) {
  const __m128i lightZY = _mm_set1_epi32(static_cast<std::int32_t>(
      static_cast<std::uint16_t>(light.z) |
      static_cast<std::uint32_t>(static_cast<std::uint16_t>(light.y)) << 16));
  const __m128i lightX = _mm_set1_epi32(static_cast<std::uint16_t>(light.x));
  const __m128i zero = _mm_setzero_si128();
  const __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
  auto dot = [&](int half, __m128i xPart) {
    const __m128i zyPart = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zy + 8 * half));
    const __m128i d = _mm_add_epi32(_mm_madd_epi16(zyPart, lightZY), _mm_madd_epi16(xPart, lightX));
    return _mm_srli_epi32(d, 22);
  };
  const __m128i q =
      _mm_packs_epi32(dot(0, _mm_unpacklo_epi16(xs, zero)), dot(1, _mm_unpackhi_epi16(xs, zero)));
  // The diffuse term: q - 1 in a byte, where only 1-63 count as light.
  __m128i b = _mm_and_si128(_mm_sub_epi16(q, _mm_set1_epi16(1)), _mm_set1_epi16(255));
  b = _mm_and_si128(
      b, _mm_and_si128(_mm_cmpgt_epi16(b, zero), _mm_cmplt_epi16(b, _mm_set1_epi16(64))));
  // The floor, and the brighter of the two, less 8.
  const __m128i a =
      _mm_srli_epi16(_mm_sub_epi16(zero, _mm_loadu_si128(reinterpret_cast<const __m128i*>(z))), 9);
  const __m128i lit = _mm_add_epi16(b, _mm_set1_epi16(8));
  const __m128i shade = _mm_sub_epi16(_mm_max_epi16(lit, a), _mm_set1_epi16(8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(shade, shade));
}

// Each row shaded whole, eight pixels at a time, and its span copied into the sprite (the
// pixels outside it stay as they are).
void ShadeSprite() {
  const FixPoint light = LightDir;
  const SplitNormals& n = BallNormalParts;
  for (int j = 0; j < 64; ++j) {
    const BallSpan span = BallSpans[j];
    if (span.Length == 0) continue;
    std::uint8_t row[64];
    for (int c = 0; c < 64; c += 8)
      ShadeEight(&n.ZY[j][2 * c], &n.X[j][c], &n.Z[j][c], light, &row[c]);
    std::memcpy(&BallSprite[j][span.Start], &row[span.Start], span.Length);
  }
}
#else
void SplitBallNormals() {}

void ShadeSprite() {
  for (int j = 0; j < 64; ++j) {
    const BallSpan span = BallSpans[j];
    for (int c = span.Start; c < span.Start + span.Length; ++c) {
      BallSprite[j][c] = ShadeNormal(BallNormals[j][c], LightDir);
    }
  }
}
#endif

// Walks the rows of a ball at (X, Y) that lie on the screen: for each, the sprite row and
// the frame offset of the sprite's column 0.
template <class RowStep>
void ForEachBallRow(std::int16_t X, std::int16_t Y, RowStep step) {
  if (Y < -63 || Y > 199) return;
  int top = Y, rows = 64;
  if (Y < 0) {
    rows = 64 + Y;
    top = 0;
  } else if (Y + 64 >= 200) {
    rows = 200 - Y;
  }
  int spriteRow = top - Y;
  std::uint16_t position = static_cast<std::uint16_t>(RowOffsets[top] + X);
  for (int r = 0; r < rows;
       ++r, ++spriteRow, position = static_cast<std::uint16_t>(position + 320)) {
    const BallSpan span = BallSpans[spriteRow];
    if (span.Length != 0) step(spriteRow, span, static_cast<std::uint16_t>(position + span.Start));
  }
}

}  // namespace

void ToFixPoint(float X, float Y, float Z, FixPoint& P) {
  P.x = FixCoordinate(X);
  P.y = FixCoordinate(Y);
  P.z = FixCoordinate(Z);
}

std::uint8_t ShadeNormal(FixPoint N, FixPoint L) {
  // The dot product in 32-bit two's complement: the sum wraps (only vectors far longer than
  // 1.0 reach that), and the shift below reads it as unsigned.
  const std::uint32_t d = static_cast<std::uint32_t>(std::int32_t{L.z} * N.z) +
                          static_cast<std::uint32_t>(std::int32_t{L.y} * N.y) +
                          static_cast<std::uint32_t>(std::int32_t{L.x} * N.x);
  const std::uint32_t q = d >> 22;
  // The diffuse term: q - 1 in a byte, where only 1-63 count as light.
  std::uint8_t b = static_cast<std::uint8_t>(q - 1);
  if (b > 63 || b == 0) b = 0;
  // A floor that keeps the middle of the ball lit where the light does not reach it.
  const auto a = static_cast<std::uint8_t>(static_cast<std::uint16_t>(-N.z) >> 9);
  const auto lit = static_cast<std::uint8_t>(b + 8);
  return static_cast<std::uint8_t>((lit > a ? lit : a) - 8);
}

void ProjectRing(const Vec3& Angles, const Vec3& Offset) {
  Matrix3 M;
  BuildRotation(M, Angles.x, Angles.y, Angles.z);
  for (int n = 0; n < 10; ++n) {
    Vec3 v = RingPoints[n];
    RotateVector(v, M);
    v.y = static_cast<float>(static_cast<long double>(v.y) + Offset.y);
    RingScreen[n].x = RoundPlus(100.0f * static_cast<long double>(v.x) / 0.95L, 160 - 32);
    RingScreen[n].y = RoundPlus(100.0f * static_cast<long double>(v.y), 100 - 32);
  }
}

void BuildBallTables() {
  bool inside[64][64];
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      float nx = static_cast<float>((i - 32) / 32.0L);
      float ny = static_cast<float>(((j - 32) / 32.0L) / 0.9L);
      float nz = static_cast<float>(1.0L - static_cast<long double>(nx) * nx -
                                    static_cast<long double>(ny) * ny);
      inside[j][i] = nz > 0;
      if (inside[j][i]) {
        nz = static_cast<float>(-std::sqrt(static_cast<long double>(nz)));
        NormalizeVector(nx, ny, nz);
      } else {
        nx = ny = nz = 0;
      }
      ToFixPoint(nx, ny, nz, BallNormals[j][i]);
    }
  }
  // The columns inside the outline are consecutive in every row.
  for (int j = 0; j < 64; ++j) {
    BallSpans[j] = {255, 0};
    for (int i = 0; i < 64; ++i) {
      if (!inside[j][i]) continue;
      if (BallSpans[j].Length == 0) BallSpans[j].Start = static_cast<std::uint8_t>(i);
      ++BallSpans[j].Length;
    }
  }
}

void DrawBall(std::int16_t X, std::int16_t Y) {
  ForEachBallRow(X, Y, [](int spriteRow, BallSpan span, std::uint16_t offset) {
    FastMove(&BallSprite[spriteRow][span.Start], BallFrame.At(offset), span.Length);
  });
}

void EraseBall(std::int16_t X, std::int16_t Y) {
  ForEachBallRow(X, Y, [](int, BallSpan span, std::uint16_t offset) {
    FastFill(BallFrame.At(offset), span.Length, 0);
  });
}

void RunBallRing() {
  LightDir = {4525, -4525, -15083};
  BuildBallTables();
  SplitBallNormals();
  LightStart = LightDir;
  SetBallColours();
  BuildRing();
  BallFrame = GetBlock(BallFrameRequest);
  FastFill(BallFrame.Base(), 64000, 0);
  RingAngle = 100;
  RingOffset = {0.0f, 2.0f, 0.0f};
  RingAngles = {0.0f, 0.0f, 0.0f};
  WaitUntil(Pos::Order, 21);

  while (true) {
    RingOffset.y = static_cast<float>(static_cast<long double>(RingOffset.y) - 0.018L);
    RingAngles.z = static_cast<float>(RingAngle);
    ProjectRing(RingAngles, RingOffset);
    TurnLight();
    ShadeSprite();
    for (const ScreenPoint& p : RingScreen) DrawBall(p.x, p.y);
    WaitRetrace();
    FastMove(BallFrame.Base(), VideoMemory.Base(), 64000);
    for (const ScreenPoint& p : RingScreen) EraseBall(p.x, p.y);
    RingAngle = static_cast<std::uint16_t>((RingAngle + 2) % 360);
    if (Reached(Pos::Order, 22, Pos::Row, 60)) break;
  }
  FreeBlock(BallFrame, BallFrameRequest);
}
