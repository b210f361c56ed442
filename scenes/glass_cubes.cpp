// Scene B: two cubes of tinted, refracting glass over the opening picture.
//
// The cubes are only corner points and edges. Each frame the projected edges are stepped
// down the screen in 2.14 fixed point, and every row records where an edge crosses it and
// which two faces meet there. A row's crossings are sorted left to right and walked with a
// flag per face: each crossing toggles its two faces, and the run up to the next crossing
// shows the picture at shade 15 minus the tints of the faces inside, read from an offset
// moved by their shifts (the refraction). A face inside twice, once for each cube, cancels.
// The screen is never cleared: a row is touched only if it has glass now or had it in the
// last frame, and then only its glass and the strips the glass has just left.
#include "scenes/glass_cubes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "gfx/lanes.h"
#include "gfx/screen.h"
#include "gfx/vga.h"
#include "scenes/scenes.h"
#include "sync/position.h"

namespace {

// Cube A has half-size 2.1, cube B 2.7; both number their faces 6-11: 6 and 7 are the
// z = -a and z = +a sides (tint 3), 8 and 9 the x sides (tint 1), 10 and 11 the y sides
// (tint 2).
constexpr VectorModel BuildCubeModel() {
  VectorModel model{};
  const float sizes[2] = {2.1f, 2.7f};
  for (int cube = 0; cube < 2; ++cube) {
    const float a = sizes[cube];
    const Vec3 corners[8] = {{-a, a, -a}, {a, a, -a}, {a, -a, -a}, {-a, -a, -a},
                             {-a, a, a},  {a, a, a},  {a, -a, a},  {-a, -a, a}};
    for (int i = 0; i < 8; ++i) model.ObjectPoints[8 * cube + i] = corners[i];
  }
  const CubeEdge edges[12] = {{0, 1, 6, 10}, {1, 2, 6, 9},  {2, 3, 6, 11}, {3, 0, 6, 8},
                              {4, 5, 7, 10}, {5, 6, 7, 9},  {6, 7, 7, 11}, {7, 4, 7, 8},
                              {0, 4, 8, 10}, {1, 5, 9, 10}, {2, 6, 11, 9}, {3, 7, 8, 11}};
  for (int k = 0; k < 12; ++k) {
    const CubeEdge& e = edges[k];
    model.CubeEdges[k] = e;
    model.CubeEdges[12 + k] = {static_cast<std::uint8_t>(e.P0 + 8),
                               static_cast<std::uint8_t>(e.P1 + 8), e.FaceA, e.FaceB};
  }
  const std::uint8_t tints[12] = {3, 3, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2};
  for (int f = 0; f < 12; ++f) model.FaceTint[f] = tints[f];
  return model;
}

}  // namespace

constexpr std::array<std::uint8_t, 300> CubeModel =
    std::bit_cast<std::array<std::uint8_t, 300>>(BuildCubeModel());

bool FaceInside[12];
std::uint16_t FaceShift[12];
std::uint8_t GlassTint;
std::uint16_t GlassShift;
Vec3 ObjectAngles, ObjectPivot, ObjectOffset;
EdgeCrossing Crossings[200][16];
std::uint8_t CrossingCount[200];
EdgeCrossing PrevCrossings[200][16];
std::uint8_t PrevCrossingCount[200];
bool FirstGlassFrame = true;
std::uint16_t GlassFrameCounter;
std::uint8_t GlassPhase;

static_assert(sizeof(EdgeCrossing) == 4 && sizeof(Crossings) == 12800);

// The spans are the scene's inner loops: most are a few dozen pixels, so the part of a span
// that does not fill a whole vector matters as much as the rest. A span runs over plain
// pointers where neither offset wraps within it (through a Block64 every store might, as
// far as the compiler can tell, move the block itself); a span that wraps takes the
// Block64 way, a byte at a time.
namespace {

// Pixel i becomes (from[i] << 4) | shade: the picture's hue at that shade. Sixteen pixels
// at a time, the last sixteen overlapping those before (written twice, with the same
// values); a shorter run likewise as two overlapping 8- or 4-byte words, each pixel's hue
// moved up within its byte. The picture and the screen are different blocks, so no pixel
// written is read again.
[[gnu::always_inline]] inline void ShadeRun(std::uint8_t* to, const std::uint8_t* from,
                                            unsigned count, std::uint8_t shade,
                                            bool roomForSixteen) {
  if (count < 16 && roomForSixteen) {
    // One read, blend and write of sixteen pixels, of which the first `count` change: no
    // branch on the span's length, which goes every way at random.
    static constexpr std::uint8_t Edge[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Lanes shaded = (LoadLanes(from) << 4) | Splat(shade);
    StoreLanes(to, Blend(LoadLanes(to), shaded, LoadLanes(&Edge[16 - count])));
    return;
  }
  if (count >= 16) {
    const Lanes shades = Splat(shade);
    auto sixteen = [&](unsigned i) { StoreLanes(to + i, (LoadLanes(from + i) << 4) | shades); };
    // Up to 48 pixels as three runs of sixteen that overlap as far as they need to, with no
    // loop whose length would have to be guessed.
    if (count <= 48) {
      sixteen(0);
      sixteen(std::min(16u, count - 16));
      sixteen(count - 16);
      return;
    }
    for (unsigned i = 0; i + 16 < count; i += 16) sixteen(i);
    sixteen(count - 16);
    return;
  }
  auto words = [&]<typename Word>(Word) {
    const Word shades = static_cast<Word>(0x0101010101010101u) * shade;
    const Word hues = static_cast<Word>(0x0F0F0F0F0F0F0F0Fu);
    for (const unsigned i : {0u, static_cast<unsigned>(count - sizeof(Word))}) {
      Word w;
      std::memcpy(&w, from + i, sizeof w);
      w = static_cast<Word>(((w & hues) << 4) | shades);
      std::memcpy(to + i, &w, sizeof w);
    }
  };
  if (count >= 8) {
    words(std::uint64_t{});
  } else if (count >= 4) {
    words(std::uint32_t{});
  } else {
    for (unsigned i = 0; i < count; ++i) to[i] = static_cast<std::uint8_t>((from[i] << 4) | shade);
  }
}

// The spans, inlined into the row walk, which draws some 650 of them a frame.
[[gnu::always_inline]] inline void GlassSpan(std::uint16_t Offset, std::uint16_t Count,
                                             std::uint16_t Shift, std::uint8_t Shade) {
  const std::uint16_t source = static_cast<std::uint16_t>(Offset + Shift) & 0xFFFE;
  if (source + Count <= 65536 && Offset + Count <= 65536) {
    ShadeRun(VideoMemory.At(Offset), ScreenBuffer.At(source), Count, Shade,
             source + 16 <= 65536 && Offset + 16 <= 65536);
    return;
  }
  for (unsigned i = 0; i < Count; ++i) {
    VideoMemory[Offset + i] = static_cast<std::uint8_t>((ScreenBuffer[source + i] << 4) | Shade);
  }
}

// Restores read the picture at the pixel's own offset: a source rounded down to an even
// offset would leave a strip of picture shifted by one pixel wherever glass has moved off.
[[gnu::always_inline]] inline void PlainSpan(std::uint16_t Offset, std::uint16_t Count) {
  if (Offset + Count <= 65536) {
    ShadeRun(VideoMemory.At(Offset), ScreenBuffer.At(Offset), Count, 5, Offset + 16 <= 65536);
    return;
  }
  for (unsigned i = 0; i < Count; ++i) {
    VideoMemory[Offset + i] = static_cast<std::uint8_t>((ScreenBuffer[Offset + i] << 4) | 5);
  }
}

}  // namespace

void DrawGlassSpan(std::uint16_t Offset, std::uint16_t Count, std::uint16_t Shift,
                   std::uint8_t Shade) {
  GlassSpan(Offset, Count, Shift, Shade);
}

void DrawPlainSpan(std::uint16_t Offset, std::uint16_t Count) {
  PlainSpan(Offset, Count);
}

namespace {

// A face's tint and shift are added when it comes inside and taken off when it leaves:
// worked out without a branch, which would go either way at random, and inlined into the
// row walk, which toggles two faces at every crossing.
[[gnu::always_inline]] inline void Toggle(std::uint8_t Face) {
  const int sign = FaceInside[Face] ? -1 : 1;
  GlassTint = static_cast<std::uint8_t>(GlassTint + sign * FaceTint[Face]);
  GlassShift = static_cast<std::uint16_t>(GlassShift + sign * FaceShift[Face]);
  FaceInside[Face] = !FaceInside[Face];
}

}  // namespace

void ToggleFace(std::uint8_t Face) {
  Toggle(Face);
}

namespace {

// The shifts come from where the cube was projected last frame; the last edge that names
// a face as its FaceA sets that face's shift.
void PrepareCube(int firstEdge, int lastEdge, std::uint8_t firstPoint, std::uint8_t lastPoint) {
  for (int e = firstEdge; e <= lastEdge; ++e) {
    const ScreenPoint& p = ProjectedPoints[CubeEdges[e].P0];
    FaceShift[CubeEdges[e].FaceA] = static_cast<std::uint16_t>(p.x + 320 * p.y);
  }
  TransformAndProject(firstPoint, lastPoint, ObjectAngles, ObjectPivot, ObjectOffset);
}

}  // namespace

void PrepareCubeA() {
  PrepareCube(0, 11, 0, 7);
}

void PrepareCubeB() {
  PrepareCube(12, 23, 8, 15);
}

void ScanGlassEdges(std::uint8_t FirstEdge, std::uint8_t LastEdge) {
  FastFill(CrossingCount, sizeof CrossingCount, 0);
  for (int e = FirstEdge; e <= LastEdge; ++e) {
    const CubeEdge& edge = CubeEdges[e];
    ScreenPoint upper = ProjectedPoints[edge.P0], lower = ProjectedPoints[edge.P1];
    if (upper.y == lower.y) continue;
    if (upper.y > lower.y) std::swap(upper, lower);
    // Columns in fixed point with 14 fraction bits; the row below the upper end gets the
    // upper end's column, each further row one step more.
    const std::int32_t height = lower.y - upper.y;
    const std::int32_t step = ((lower.x - upper.x) * 16384) / height;
    // Only the rows on the screen: the column at the first of them is the upper end's plus
    // a step for every row above the screen, in 32 bits that wrap as the steps' sum does.
    // The faces are read once (a byte stored in a slot might, as far as the compiler can
    // tell, change the edge).
    const int first = std::max(upper.y + 1, 0), last = std::min<int>(lower.y, 199);
    const std::uint8_t faceA = edge.FaceA, faceB = edge.FaceB;
    auto x = static_cast<std::uint32_t>(upper.x * 16384) +
             static_cast<std::uint32_t>(first - (upper.y + 1)) * static_cast<std::uint32_t>(step);
    for (int r = first; r <= last; ++r, x += static_cast<std::uint32_t>(step)) {
      EdgeCrossing& slot = Crossings[r][CrossingCount[r]++];
      slot = {static_cast<std::int16_t>(std::clamp(static_cast<std::int32_t>(x) >> 14, 0, 319)),
              faceA, faceB};
    }
  }
}

namespace {

// Sorts the row's crossings by column (equal columns keep their order), then walks them
// left to right drawing each run with the faces inside, both end columns included, and
// restores what the glass of the previous frame covered beyond the new ends.
void DrawGlassRow(int y) {
  const int n = CrossingCount[y];
  auto slot = [y](int k) -> EdgeCrossing& { return Crossings[y][k - 1]; };  // numbered from 1
  for (int j = 2; j <= n; ++j) {
    if (j >= 2 && slot(j - 1).X > slot(j).X) {
      std::swap(slot(j - 1), slot(j));
      j -= 2;
    }
  }
  const std::uint16_t row = RowOffsets[y];
  int cur = slot(1).X;
  if (PrevCrossingCount[y] == 0) {
    PlainSpan(row, static_cast<std::uint16_t>(cur));
  } else if (const int p = PrevCrossings[y][0].X; p < cur) {
    PlainSpan(static_cast<std::uint16_t>(row + p), static_cast<std::uint16_t>(cur - p));
  }
  Toggle(slot(1).FaceA);
  Toggle(slot(1).FaceB);
  for (int k = 2; k <= n; ++k) {
    const int next = slot(k).X;
    if (next != cur) {
      const auto offset = static_cast<std::uint16_t>(row + cur);
      const auto count = static_cast<std::uint16_t>(next - cur + 1);
      if (GlassTint != 0) {
        GlassSpan(offset, count, GlassShift, static_cast<std::uint8_t>(15 - GlassTint));
      } else {
        PlainSpan(offset, count);
      }
    }
    cur = next;
    Toggle(slot(k).FaceA);
    Toggle(slot(k).FaceB);
  }
  const auto after = static_cast<std::uint16_t>(row + cur + 1);
  if (PrevCrossingCount[y] == 0) {
    PlainSpan(after, static_cast<std::uint16_t>(319 - cur));
  } else if (const int q = PrevCrossings[y][PrevCrossingCount[y] - 1].X; q > cur) {
    PlainSpan(after, static_cast<std::uint16_t>(q - cur));
  }
}

}  // namespace

void DrawGlassObject(std::uint8_t FirstEdge, std::uint8_t LastEdge) {
  ScanGlassEdges(FirstEdge, LastEdge);
  WaitRetrace();
  if (FirstGlassFrame) {
    FirstGlassFrame = false;
  } else {
    for (int y = 0; y < 200; ++y) {
      if (PrevCrossingCount[y] != 0 && CrossingCount[y] == 0) DrawPlainSpan(RowOffsets[y], 320);
    }
  }
  for (int y = 0; y < 200; ++y) {
    if (CrossingCount[y] != 0) DrawGlassRow(y);
  }
  FastMove(Crossings, PrevCrossings, sizeof Crossings);
  FastMove(CrossingCount, PrevCrossingCount, sizeof CrossingCount);
}

namespace {

using Extended = long double;
constexpr Extended Pi = 3.14159265358979323846264338327950288L;
constexpr Extended ShrinkFactor = 0.995L;

Vec3 Angles(int x, int y, int z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

void CubeAFrame(Vec3 angles, Vec3 offset) {
  ObjectAngles = angles;
  ObjectOffset = offset;
  PrepareCubeA();
  DrawGlassObject(0, 11);
}

void TwoCubeFrame(Vec3 anglesA, Vec3 offsetA, Vec3 anglesB, Vec3 offsetB) {
  ObjectAngles = anglesA;
  ObjectOffset = offsetA;
  PrepareCubeA();
  ObjectAngles = anglesB;
  ObjectOffset = offsetB;
  PrepareCubeB();
  DrawGlassObject(0, 23);
}

void ShrinkCubeA() {
  for (int i = 0; i < 8; ++i) {
    Vec3& p = ObjectPoints[i];
    p.x = static_cast<float>(p.x * ShrinkFactor);
    p.y = static_cast<float>(p.y * ShrinkFactor);
    p.z = static_cast<float>(p.z * ShrinkFactor);
  }
}

}  // namespace

void RunGlassCubes() {
  FastMove(CubeModel.data(), &ObjectModel, static_cast<std::uint16_t>(CubeModel.size()));
  ObjectOffset = {0, 0, 0};
  ObjectPivot = {0, 0, 0};
  GlassTint = 0;
  GlassShift = 0;
  std::fill(std::begin(FaceInside), std::end(FaceInside), false);
  WaitUntil(Pos::Order, 3);

  std::uint16_t& t = GlassFrameCounter;
  const Vec3 centre{0, 0, 0};
  // 1: the small cube swings out from x = -4 to +4 ...
  GlassPhase = 1;
  for (t = 0; t <= 49; ++t) {
    const auto x = static_cast<float>(8 * std::sin(t * Pi / 100) - 4);
    CubeAFrame(Angles(t, t + 10, 10), {x, 0, 0});
  }
  // 2: ... and back to the centre.
  GlassPhase = 2;
  for (t = 50; t <= 99; ++t) {
    const auto x = static_cast<float>(2 * std::cos((t - 50) * Pi / 50) + 2);
    CubeAFrame(Angles(t, t + 10, 10), {x, 0, 0});
  }
  // 3: it spins in place. This phase, 4, 7 and 8 test the music before each frame, so a
  // late start skips them without drawing.
  GlassPhase = 3;
  for (t = 100; !Reached(Pos::NextOrder, 5, Pos::NextRow, 16); ++t) {
    CubeAFrame(Angles(t, t + 10, 10), centre);
  }
  // 4: it shrinks for up to 100 frames, each shrink made to the model points for good.
  GlassPhase = 4;
  const std::uint16_t S = t;
  for (; !Reached(Pos::NextOrder, 5, Pos::NextRow, 32); ++t) {
    if (t < S + 100) ShrinkCubeA();
    CubeAFrame(Angles(t, t + 10, 10), centre);
  }
  // 5: the large cube rises from below, turning the other way ... (B is where t stands
  // now, C the base of cube B's turn)
  GlassPhase = 5;
  const int B = t;
  int C = B + 100;
  for (t = B; t <= B + 49; ++t) {
    const auto y = static_cast<float>(6 - 12 * std::sin((t - B) * Pi / 100));
    TwoCubeFrame(Angles(t, t + 10, 10), centre, Angles(0, C + 10 - 2 * t, 2 * t - C), {0, y, 0});
  }
  // 6: ... swings up past the centre and settles around the small one.
  GlassPhase = 6;
  for (t = B + 50; t <= B + 99; ++t) {
    const auto y = static_cast<float>(-3 * std::cos((t - B - 50) * Pi / 50) - 3);
    TwoCubeFrame(Angles(t, t + 10, 10), centre, Angles(0, C + 10 - 2 * t, 2 * t - C), {0, y, 0});
  }
  // 7: both spin, the small one twice as fast; t starts again at the last value of phase 6.
  GlassPhase = 7;
  C = B + 99;
  for (t = B + 99; !Reached(Pos::NextOrder, 8, Pos::NextRow, 32); ++t) {
    TwoCubeFrame(Angles(2 * t - C, 2 * t - C + 10, 10), centre,
                 Angles(0, C + 10 - 2 * t, 2 * t - C), centre);
  }
  // 8: they fly apart diagonally, out of the screen.
  GlassPhase = 8;
  const std::uint16_t D = t;
  for (; !Reached(Pos::NextOrder, 8, Pos::NextRow, 56); ++t) {
    const auto s =
        static_cast<float>(static_cast<Extended>(static_cast<std::uint16_t>((t - D) * 13)) / 100);
    TwoCubeFrame(Angles(2 * t - C, 2 * t - C + 10, 10), {s, s, 0},
                 Angles(0, C + 10 - 2 * t, 2 * t - C), {-s, -s, 0});
  }
}
