// The screen the glass cubes start on, built without the opening scene: a hue map in
// ScreenBuffer (with its wrap tail), a palette of 16 hues at 16 shades, and the picture
// at shade 5 in video memory. Also puts the scene's own tables back to program start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "gfx/vga.h"
#include "scenes/glass_cubes.h"

// Squares of 20 pixels in six hue pairs, the two hues of a pair alternating pixel by
// pixel, so that neighbouring pixels never share a hue.
inline std::uint8_t FixtureHue(int x, int y) {
  return static_cast<std::uint8_t>(((x / 20 + y / 20) % 6) * 2 + ((x + y) & 1));
}

inline std::uint8_t PlainPixel(std::uint16_t offset) {
  return static_cast<std::uint8_t>((ScreenBuffer[offset] << 4) | 5);
}

// Call with the machine booted.
inline void BuildGlassFixture() {
  BuildRowOffsets();
  ScreenBuffer = GetBlock(ScreenBufferRequest);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ScreenBuffer[320 * y + x] = FixtureHue(x, y);
  for (int k = 0; k < 1536; ++k) ScreenBuffer[64000 + k] = ScreenBuffer[k];
  static const std::uint8_t hues[16][3] = {{63, 20, 10}, {50, 12, 20}, {60, 45, 10}, {50, 35, 5},
                                           {20, 55, 20}, {10, 40, 15}, {15, 35, 63}, {10, 20, 50},
                                           {55, 25, 60}, {40, 15, 45}, {25, 60, 60}, {15, 45, 45},
                                           {63, 63, 63}, {40, 40, 40}, {63, 30, 40}, {30, 30, 63}};
  for (int h = 0; h < 16; ++h)
    for (int s = 0; s < 16; ++s)
      for (int c = 0; c < 3; ++c) WorkPalette[3 * (16 * h + s) + c] = hues[h][c] * s / 15;
  SetVideoMode(GraphicsMode);
  SetPalette(WorkPalette);
  for (int i = 0; i < 64000; ++i) VideoMemory[i] = PlainPixel(static_cast<std::uint16_t>(i));
}

inline void ReleaseGlassFixture() {
  FreeBlock(ScreenBuffer, ScreenBufferRequest);
}

inline void ResetGlassState() {
  FastMove(CubeModel.data(), &ObjectModel, 300);
  std::fill(std::begin(FaceInside), std::end(FaceInside), false);
  std::fill(std::begin(FaceShift), std::end(FaceShift), 0);
  GlassTint = 0;
  GlassShift = 0;
  std::memset(Crossings, 0, sizeof Crossings);
  std::memset(PrevCrossings, 0, sizeof PrevCrossings);
  std::memset(CrossingCount, 0, sizeof CrossingCount);
  std::memset(PrevCrossingCount, 0, sizeof PrevCrossingCount);
  std::fill(std::begin(ProjectedPoints), std::end(ProjectedPoints), ScreenPoint{0, 0});
  FirstGlassFrame = true;
  GlassFrameCounter = 0;
  GlassPhase = 0;
}
