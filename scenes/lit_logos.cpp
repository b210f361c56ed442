// Scene C: three one-colour logos lit as reliefs by a moving point light.
//
// Each logo is split once into outline points (with their outward normals) and inside
// points. A frame relights every outline point from where the light now is and draws it in
// the picture's own hue at that brightness; the inside is drawn at a fixed shade from the
// picture 4 rows down and 5 columns right, so it looks like a pane of glass. Nothing is
// redrawn that has not changed: the sliding banner is composed in a 40-row strip that
// starts again from the backdrop every frame; once it stands, only its outline is redrawn,
// straight to the screen, and the light disc is erased by copying back its 32x32 cell from
// a copy of the screen without the disc. The centre and side logos do not move; each fades
// from a dark silhouette up to its lit outline.
#include "scenes/lit_logos.h"

#include <cmath>
#include <numbers>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "gfx/vga.h"
#include "scenes/scenes.h"
#include "sync/position.h"

const ScreenPoint LightPath[LightPathLength] = {
    {268, -88},  {257, -103}, {239, -122}, {212, -139}, {176, -149}, {133, -147}, {90, -128},
    {55, -93},   {36, -44},   {40, 10},    {66, 57},    {109, 89},   {160, 100},  {209, 90},
    {249, 63},   {274, 27},   {284, -12},  {283, -48},  {274, -77},  {260, -99},  {247, -115},
    {236, -125}, {228, -130}, {225, -132}, {226, -131}, {231, -128}, {240, -121}, {251, -110},
    {263, -95},  {275, -75},  {282, -50},  {285, -22},  {280, 9},    {268, 38},   {248, 64},
    {222, 84},   {192, 96},   {160, 100},  {130, 96},   {103, 86},   {80, 71},    {63, 54},
    {51, 36},    {43, 19},    {38, 4},     {36, -9},    {35, -18},   {35, -23},   {35, -26},
    {35, -25},   {35, -21},   {35, -14},   {37, -5},    {39, 7},     {43, 20},    {50, 34},
    {59, 49},    {71, 63},    {86, 76},    {103, 86},   {121, 94},   {141, 98},   {160, 100},
    {179, 99},   {196, 95},   {211, 89},   {224, 82},   {235, 75},   {244, 68},   {251, 61},
    {256, 55},   {259, 51},   {261, 48},   {262, 47},   {262, 47},   {260, 49},   {258, 53},
    {254, 57},   {249, 62},   {243, 68},   {236, 74},   {227, 80},   {217, 86},   {207, 91},
    {195, 95},   {184, 98},   {172, 99},   {160, 100},  {149, 99},   {138, 98},   {128, 96},
    {120, 93},   {112, 91},   {106, 88},   {101, 85},   {97, 83},    {94, 81},    {92, 80},
    {91, 80},    {92, 80},    {93, 80},    {95, 82},    {98, 84},    {102, 86},   {107, 88},
    {112, 90},   {118, 93},   {124, 95},   {131, 97},   {138, 98},   {146, 99},   {153, 100},
    {160, 100},  {167, 100},  {173, 99},   {179, 99},   {185, 98},   {189, 96},   {193, 95},
    {197, 94},   {199, 94},   {201, 93},   {203, 93},   {203, 92},   {203, 92},   {202, 93},
    {201, 93},   {199, 94},   {196, 95},   {193, 96},   {190, 96},   {186, 97},   {182, 98},
    {178, 99},   {173, 99},   {169, 100},  {164, 100},  {160, 100},  {156, 100},  {152, 100},
    {148, 99},   {145, 99},   {142, 99},   {140, 98},   {137, 98},   {136, 98},   {135, 97},
    {134, 97},   {134, 97},   {134, 97},   {134, 97},   {135, 97},   {136, 98},   {138, 98},
    {140, 98},   {142, 99},   {144, 99},   {147, 99},   {149, 100},  {152, 100},  {155, 100},
    {157, 100},  {160, 100},  {163, 100},  {165, 100},  {167, 100},  {169, 100},  {171, 100},
    {172, 99},   {174, 99},   {175, 99},   {175, 99},   {176, 99},   {176, 99},   {176, 99},
    {176, 99},   {175, 99},   {174, 99},   {173, 99},   {172, 99},   {171, 100},  {170, 100},
    {168, 100},  {166, 100},  {165, 100},  {163, 100},  {162, 100},  {160, 100},  {158, 100},
    {157, 100},  {156, 100},  {154, 100},  {153, 100},  {152, 100},  {152, 100},  {151, 100},
    {151, 100},  {150, 100},  {150, 100},  {150, 100},  {150, 100},  {151, 100},  {151, 100},
    {152, 100},  {153, 100},  {153, 100},  {154, 100},  {155, 100},  {156, 100},  {157, 100},
    {158, 100},  {159, 100},  {160, 100},
};

const std::uint8_t DiscRowStart[32] = {0, 0, 0, 13, 10, 7, 6, 5, 4, 3, 2, 2, 1,  1,  1, 1,
                                       1, 1, 1, 1,  1,  2, 2, 3, 4, 5, 6, 7, 10, 13, 0, 0};
const std::uint8_t DiscRowLength[32] = {0,  0,  0,  7,  13, 19, 21, 23, 25, 27, 29,
                                        29, 31, 31, 31, 31, 31, 31, 31, 31, 31, 29,
                                        29, 27, 25, 23, 21, 19, 13, 7,  0,  0};

Block64 WorkFrame;
std::uint8_t* SavedStrip = nullptr;
std::int16_t PrevDiscX = 0, PrevDiscY = 0;

namespace {

constexpr std::uint8_t DiscColour = 31;               // hue 1 at shade 15
constexpr std::uint16_t InteriorDisplacement = 1285;  // 4 rows down, 5 columns right

// A hue of the picture (a byte of ScreenBuffer) at the shade given.
std::uint8_t HueColour(std::uint8_t hue, int shade) {
  return static_cast<std::uint8_t>(16 * hue + shade);
}

// The picture's colour at a frame offset: its hue from ScreenBuffer with the shade given.
std::uint8_t Colour(std::uint16_t offset, int shade) {
  return HueColour(ScreenBuffer[offset], shade);
}

// The drawn shade of an outline point lit at `level` (its EdgeShade).
int DrawnShade(std::uint8_t level) {
  const int shade = level / 4;
  return shade > 15 ? 15 : shade;
}

std::uint16_t PointOffset(const ScreenPoint& p, int x) {
  return static_cast<std::uint16_t>(RowOffsets[p.y] + x);
}

// Decodes and splits a logo, then lights it once from where the light now is.
void PrepareLogo(const std::uint8_t* bitmap) {
  DecodeBitmap(bitmap, WorkFrame.Base());
  ExtractOutline(WorkFrame.Base());
  LogoShift = 0;
  ComputeLightDirections();
  ComputeEdgeShades();
}

}  // namespace

void TakeBlocks() {
  WorkFrame = GetBlock(WorkFrameSize);
  SavedStrip = GetArray<std::uint8_t>(SavedStripSize);
  EdgePos = GetArray<ScreenPoint>(EdgePosSize);
  EdgeNormal = GetArray<Vector16>(EdgeNormalSize);
  EdgeLightDir = GetArray<Vector16>(EdgeLightDirSize);
  EdgeShade = GetArray<std::uint8_t>(EdgeShadeSize);
  InteriorPos = GetArray<ScreenPoint>(InteriorPosSize);
}

void ReleaseBlocks() {
  FreeBlock(WorkFrame, WorkFrameSize);
  FreeMem(EdgePos, EdgePosSize);
  FreeMem(EdgeNormal, EdgeNormalSize);
  FreeMem(EdgeLightDir, EdgeLightDirSize);
  FreeMem(EdgeShade, EdgeShadeSize);
  FreeMem(InteriorPos, InteriorPosSize);
  EdgePos = nullptr;
  EdgeNormal = nullptr;
  EdgeLightDir = nullptr;
  EdgeShade = nullptr;
  InteriorPos = nullptr;
}

// The inside of the logo as glass: the picture 4 rows down and 5 columns right, at shade 8.
void DrawInterior() {
  for (std::uint16_t i = 0; i < InteriorCount; ++i) {
    const ScreenPoint p = InteriorPos[i];
    const auto x = static_cast<std::uint16_t>(p.x + LogoShift);
    if (x >= 320 || static_cast<std::uint16_t>(p.y) >= 200) continue;
    const std::uint16_t o = PointOffset(p, x);
    WorkFrame[o] = Colour(o + InteriorDisplacement, 8);
  }
}

void DrawLogoFrame(bool TopStrip) {
  ComputeLightDirections();
  ComputeEdgeShades();
  if (TopStrip) {
    DrawInterior();
    for (std::uint16_t i = 0; i < EdgeCount; ++i) {
      const ScreenPoint p = EdgePos[i];
      const auto x = static_cast<std::uint16_t>(p.x + LogoShift);
      if (x >= 320 || static_cast<std::uint16_t>(p.y) >= 200) continue;
      const std::uint16_t o = PointOffset(p, x);
      WorkFrame[o] = Colour(o, DrawnShade(EdgeShade[i]));
    }
    WaitRetrace();
    FastMove(WorkFrame.Base(), VideoMemory.Base(), SavedStripSize);
    // The next frame starts again from the backdrop.
    FastMove(SavedStrip, WorkFrame.Base(), SavedStripSize);
    return;
  }
  // Over local copies of the tables and blocks: a byte stored through the globals might,
  // as far as the compiler can tell, change them, and each point would read them again.
  const ScreenPoint* const points = EdgePos;
  const std::uint8_t* const shades = EdgeShade;
  const Block64 picture = ScreenBuffer, screen = VideoMemory, work = WorkFrame;
  const int count = EdgeCount, shift = LogoShift;
  for (int i = 0; i < count; ++i) {
    const ScreenPoint p = points[i];
    const std::uint16_t o = PointOffset(p, p.x + shift);
    const std::uint8_t c = HueColour(picture[o], DrawnShade(shades[i]));
    screen[o] = c;
    work[o] = c;
  }
  WaitRetrace();
  RestoreDiscArea();
  DrawLightDisc();
}

// Erases the disc of the previous frame: its cell's rows on the screen, from WorkFrame.
void RestoreDiscArea() {
  int first = PrevDiscY, rows = 32;
  if (first < 0) {
    rows = 32 + first;
    first = 0;
  }
  // Rows below the screen have nothing to restore (and no entry in RowOffsets).
  for (int row = first; row < first + rows && row < 200; ++row) {
    const auto o = static_cast<std::uint16_t>(RowOffsets[row] + PrevDiscX);
    FastMove(WorkFrame.At(o), VideoMemory.At(o), 32);
  }
}

// The light as a disc of colour 31 centred on it, clipped row by row at the screen's edges;
// a light too far off the screen draws nothing and leaves the remembered cell alone.
void DrawLightDisc() {
  if (LightX + 16 < 0 || LightY + 16 < 0 || LightX - 16 > 320 || LightY - 16 > 200) return;
  PrevDiscX = static_cast<std::int16_t>(LightX - 16);
  PrevDiscY = static_cast<std::int16_t>(LightY - 16);
  for (int r = 0; r < 32; ++r) {
    const int row = PrevDiscY + r;
    if (row < 0 || row >= 200 || DiscRowLength[r] == 0) continue;
    int x0 = PrevDiscX + DiscRowStart[r], length = DiscRowLength[r];
    if (x0 < 0) {
      length += x0;
      x0 = 0;
    }
    if (x0 + length >= 320) length = 320 - x0;
    if (length > 0) {
      FastFill(VideoMemory.At(RowOffsets[row] + x0), static_cast<std::uint16_t>(length),
               DiscColour);
    }
  }
}

// The outline at one shade (a silhouette) or at Level/16 of its lit shade.
void ShadeEdges(std::uint8_t Level, bool Lit) {
  for (std::uint16_t i = 0; i < EdgeCount; ++i) {
    const ScreenPoint p = EdgePos[i];
    const std::uint16_t o = PointOffset(p, p.x);
    int shade = Level;
    if (Lit) {
      shade = ((EdgeShade[i] / 4) * Level) >> 4;
      if (shade > 15) shade = 15;
    }
    VideoMemory[o] = Colour(o, shade);
  }
}

void ShadeInterior(std::uint8_t Level) {
  for (std::uint16_t i = 0; i < InteriorCount; ++i) {
    const ScreenPoint p = InteriorPos[i];
    const std::uint16_t o = PointOffset(p, p.x);
    VideoMemory[o] = Colour(o + InteriorDisplacement, Level);
  }
}

void FadeInLogo() {
  // Down to a black silhouette ...
  for (int level = 4; level >= 0; --level) {
    WaitRetrace();
    ShadeEdges(static_cast<std::uint8_t>(level), false);
    ShadeInterior(static_cast<std::uint8_t>(level));
  }
  // ... and up to the lit outline and a glass inside at shade 7.
  for (int level = 0; level <= 15; ++level) {
    WaitRetrace();
    ShadeEdges(static_cast<std::uint8_t>(level), true);
    ShadeInterior(static_cast<std::uint8_t>(level / 2));
  }
}

void RunLitLogos() {
  TakeBlocks();
  LightX = 160;
  LightY = -150;

  // The backdrop: the picture at shade 5.
  for (std::uint16_t o = 0; o < 64000; ++o) VideoMemory[o] = Colour(o, 5);
  FastMove(VideoMemory.Base(), SavedStrip, SavedStripSize);

  LogoShift = 0;
  DecodeBitmap(BannerBitmap, WorkFrame.Base());
  ExtractOutline(WorkFrame.Base());
  FastMove(SavedStrip, WorkFrame.Base(), SavedStripSize);

  // Phase 1: the banner slides in from the right, 141 frames, and stops at shift 7.
  WaitUntil(Pos::NextOrder, 9);
  LogoShift = 289;
  for (int counter = 140; counter >= 0; --counter) {
    LogoShift = static_cast<std::int16_t>(LogoShift - 2);
    DrawLogoFrame(true);
  }
  FreeMem(SavedStrip, SavedStripSize);
  SavedStrip = nullptr;
  FastMove(VideoMemory.Base(), WorkFrame.Base(), WorkFrameSize);

  // Phase 2: the light sweeps above the screen, past its right edge and part way back.
  WaitUntil(Pos::NextOrder, 11, Pos::Row, 32);
  for (int i = 12; i <= 33; ++i) {
    const long double swing = std::cos(i * std::numbers::pi_v<long double> / 25) * -320;
    LightX = static_cast<std::int16_t>(std::nearbyint(swing) + 160);
    DrawLogoFrame(false);
  }
  // Phase 3: the light, drawn as a disc, swings down and settles at the centre.
  for (const ScreenPoint& at : LightPath) {
    LightX = at.x;
    LightY = at.y;
    DrawLogoFrame(false);
  }

  // Phases 4 and 5: the centre logo, then the side figures, fade up lit from the disc.
  PrepareLogo(CentreBitmap);
  WaitUntil(Pos::NextOrder, 14);
  FadeInLogo();
  PrepareLogo(SideBitmap);
  WaitUntil(Pos::Row, 48);
  FadeInLogo();

  ReleaseBlocks();
}
