// Scene A: the opening picture. The 160x100 picture of 16 hues is enlarged to 320x200 by
// a random 2x2 dither that mixes each pixel with the next, and kept as a hue map in
// ScreenBuffer. The palette holds every hue at 16 shades and stays fixed; each fade step
// rewrites a band's pixels as hue << 4 | shade, so bands can be at different brightness
// at once.
#include "scenes/picture_reveal.h"

#include <cmath>

#include "gfx/heap.h"
#include "gfx/lanes.h"
#include "gfx/screen.h"
#include "gfx/vga.h"
#include "scenes/random.h"
#include "scenes/scenes.h"
#include "sync/position.h"

// Black for 7 steps, up to 15 at step 34, held to step 40, down to 5 from step 72.
const std::uint8_t RevealShades[81] = {
    0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  2,  2,  3,  3,  4,  4,   //
    5,  6,  6,  7,  8,  8,  9,  9,  10, 11, 11, 12, 12, 13, 13, 14,  //
    14, 14, 15, 15, 15, 15, 15, 15, 15, 14, 14, 14, 14, 14, 14, 14,  //
    14, 13, 13, 13, 12, 12, 12, 11, 11, 11, 10, 10, 10, 9,  9,  8,   //
    8,  8,  7,  7,  7,  6,  6,  6,  5,  5,  5,  5,  5,  5,  5,  5,  5};

void PlaceBaseColours() {
  FastMove(PictureBaseColours, WorkPalette.data(), 48);
  // Downwards, so that each base colour is moved before anything is written over it.
  for (int h = 15; h >= 0; --h) {
    for (int c = 0; c < 3; ++c) WorkPalette[3 * (16 * h + 15) + c] = WorkPalette[3 * h + c];
  }
}

void BuildColourRamps() {
  for (int h = 0; h < 16; ++h) {
    for (int s = 0; s < 15; ++s) {
      const long double fraction = static_cast<long double>(s) / 15;
      for (int c = 0; c < 3; ++c) {
        const long double level = fraction * WorkPalette[3 * (16 * h + 15) + c];
        WorkPalette[3 * (16 * h + s) + c] = static_cast<std::uint8_t>(std::nearbyint(level));
      }
    }
  }
}

void DitherBlock(std::uint16_t offset, std::uint8_t first, std::uint8_t second) {
  for (const int step : {0, 1, 320, 321}) {
    VideoMemory[offset + step] = Random(10) < 5 ? first : second;
  }
}

void DecodePicture() {
  for (int v = 0; v < 100; ++v) {
    for (int c = 0; c < 80; ++c) {
      const int index = 80 * v + c;
      const std::uint8_t b = OpeningPicture[index];
      // After the picture's last pixel comes a pixel of hue 0.
      const std::uint8_t next = index + 1 < 8000 ? OpeningPicture[index + 1] : 0;
      const auto offset = static_cast<std::uint16_t>(640 * v + 4 * c);
      DitherBlock(offset, b >> 4, b & 15);
      DitherBlock(offset + 2, b & 15, next >> 4);
    }
  }
}

void RevealBand(std::uint16_t offset, std::uint16_t count, std::uint8_t shade) {
  WaitRetrace();
  // Sixteen pixels at a time over plain pointers where the band does not wrap (through a
  // Block64 each pixel would read the blocks' addresses again); the screen and the picture
  // are different blocks.
  if (offset + count <= 65536 && count % 16 == 0) {
    std::uint8_t* to = VideoMemory.At(offset);
    const std::uint8_t* from = ScreenBuffer.At(offset);
    const Lanes shades = Splat(shade);
    for (unsigned i = 0; i < count; i += 16)
      StoreLanes(to + i, (LoadLanes(from + i) << 4) | shades);
    return;
  }
  for (unsigned i = 0; i < count; i += 2) {
    const auto at = static_cast<std::uint16_t>(offset + i);
    VideoMemory[at] = static_cast<std::uint8_t>(ScreenBuffer[at] << 4 | shade);
    VideoMemory[at + 1] = static_cast<std::uint8_t>(ScreenBuffer[at + 1] << 4 | shade);
  }
}

namespace {

void FadeBand(std::uint16_t offset) {
  for (const std::uint8_t shade : RevealShades) RevealBand(offset, 16000, shade);
}

}  // namespace

void RunPictureReveal() {
  ScreenBuffer = GetBlock(ScreenBufferRequest);
  PlaceBaseColours();
  SetVideoMode(GraphicsMode);
  BlackPalette();
  BuildColourRamps();
  DecodePicture();
  FastMove(VideoMemory.Base(), ScreenBuffer.Base(), 64000);
  FastMove(ScreenBuffer.Base(), ScreenBuffer.At(64000), 1536);
  WaitUntil(Pos::Order, 1);
  FastFill(VideoMemory.Base(), 64000, 0);
  SetPaletteSynced(WorkPalette);
  WaitUntil(Pos::Row, 12);
  FadeBand(0);
  WaitUntil(Pos::Row, 44);
  FadeBand(16000);
  WaitUntil(Pos::Order, 2);
  WaitUntil(Pos::Row, 12);
  FadeBand(32000);
  WaitUntil(Pos::Row, 44);
  FadeBand(48000);
}
