// Scene F: the ripple field and the closing fades.
//
// Each pixel's colour index is a diagonal ramp, x / 2 + y / 2, displaced by a sine wave of
// its distance from the centre: WaveTable[distance + WavePhase]. DistanceMap holds the
// distances, worked out once, so a frame is two table reads and two additions a pixel;
// decreasing WavePhase after each frame moves every wave value one unit of distance
// outwards. Everything else happens in the DAC: flashes of one still frame through darkening
// palettes; the moving field fading in from black, cross-fading to an orange scale and
// brightening; and at the end four bars whose colours go dark one after another.
//
// Every frame of the field is drawn right after a retrace, so each fade step and each
// ripple step is shown for one display frame, whole, on any machine.
#include "scenes/ripple_field.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "gfx/heap.h"
#include "gfx/lanes.h"
#include "gfx/screen.h"
#include "scenes/scenes.h"
#include "sync/position.h"

Block64 DistanceMap;

const std::array<std::int8_t, 256> WaveTable = [] {
  std::array<std::int8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const long double angle = 2 * std::numbers::pi_v<long double> * i / 64;
    table[i] = static_cast<std::int8_t>(std::nearbyint(32 * std::sin(angle)));
  }
  return table;
}();

const std::array<std::uint8_t, 256> GlowCurve = [] {
  std::array<std::uint8_t, 256> curve{};
  for (int i = 0; i < 256; ++i) {
    const long double s = std::sin(std::numbers::pi_v<long double> * i / 256);
    curve[i] = static_cast<std::uint8_t>(1 + 62 * s * s);
  }
  curve[64] = 32;
  // The top of the curve is 63. sin(pi / 2) comes out as exactly 1 at the x87's precision
  // but a last bit short of it at others (WebAssembly's 128-bit long double), and the
  // truncation would turn that into 62.
  curve[128] = 63;
  curve[192] = 31;
  return curve;
}();

Palette GlowPalette;
Palette LivePalette;
Palette FadePalette;
std::uint8_t WavePhase = 0;
std::uint8_t FlashToggle = 1;
std::uint16_t FlashTick = 0;

void FillDistanceMap() {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int dx = x - 128, dy = y - 100;
      DistanceMap[RowOffsets[y] + x] =
          static_cast<std::uint8_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    }
  }
}

namespace {

constexpr Lanes PairRamp = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};

// The sixteen lanes in reverse order, in steps SSE2 has: the four words, the two halves of
// each, the two bytes of each half.
Lanes Reversed(Lanes v) {
  using Words = std::uint32_t __attribute__((vector_size(16)));
  using Halves = std::uint16_t __attribute__((vector_size(16)));
  Words words;
  std::memcpy(&words, &v, sizeof v);
  words = __builtin_shufflevector(words, words, 3, 2, 1, 0);
  Halves halves;
  std::memcpy(&halves, &words, sizeof v);
  halves = __builtin_shufflevector(halves, halves, 1, 0, 3, 2, 5, 4, 7, 6);
  halves = (halves << 8) | (halves >> 8);
  std::memcpy(&v, &halves, sizeof v);
  return v;
}

}  // namespace

void DrawRippleFrame() {
  WaitRetrace();
  // The wave at each distance for this frame's WavePhase, read once from the block's copy of
  // WaveTable rather than once a pixel. The rows are read and written over plain pointers
  // (no offset in them wraps): through a Block64 every store might, as far as the compiler
  // can tell, move the block itself, and each pixel would read its address again.
  std::array<std::int8_t, 256> wave;
  for (int d = 0; d < 256; ++d) {
    wave[d] = static_cast<std::int8_t>(DistanceMap[WaveTableOffset + std::uint8_t(d + WavePhase)]);
  }
  // A row in two passes: the table reads alone, then the ramp added to 16 pixels at a time
  // (a table read cannot be done 16 at a time without instructions the machine may lack).
  std::array<std::uint8_t, 256> waves;
  auto readWaves = [&](int y) {
    const std::uint8_t* distance = DistanceMap.At(RowOffsets[y]);
    // Columns 128 - t and 128 + t lie as far left of the centre as right of it: where the
    // row's distances are mirrored so, the left half's waves are the right half's turned
    // round: sixteen at a time, columns 1 + 16 m to 16 + 16 m from 240 - 16 m to 255 - 16 m
    // (column 128 is its own mirror, column 0 has none).
    bool mirrored = true;
    for (int m = 0; m < 8; ++m) {
      mirrored &=
          !Any(LoadLanes(distance + 1 + 16 * m) ^ Reversed(LoadLanes(distance + 240 - 16 * m)));
    }
    if (!mirrored) {
      for (int x = 0; x < 256; ++x) waves[x] = static_cast<std::uint8_t>(wave[distance[x]]);
      return;
    }
    waves[0] = static_cast<std::uint8_t>(wave[distance[0]]);
    for (int x = 128; x < 256; ++x) waves[x] = static_cast<std::uint8_t>(wave[distance[x]]);
    for (int m = 0; m < 8; ++m)
      StoreLanes(&waves[1 + 16 * m], Reversed(LoadLanes(&waves[240 - 16 * m])));
  };
  auto drawRow = [&](int y) {
    std::uint8_t* out = VideoMemory.At(RowOffsets[y] + 32);
    // The ramp is x div 2 + y div 2: the two pixels of each pair share it.
    Lanes ramp = PairRamp + static_cast<std::uint8_t>(y / 2);
    for (int x = 0; x < 256; x += 16, ramp += 8) {
      StoreLanes(out + x, LoadLanes(&waves[x]) + ramp);
    }
  };
  // Rows y and 200 - y lie as far above the centre as below it, so their distances are
  // the same and so are their waves: where the map's two rows match, the table reads of
  // the first serve the second as well (the rows are drawn in another order, each whole).
  for (int y = 0; y <= 100; ++y) {
    readWaves(y);
    drawRow(y);
    if (y == 0 || y == 100) continue;
    const int mirror = 200 - y;
    if (std::memcmp(DistanceMap.At(RowOffsets[y]), DistanceMap.At(RowOffsets[mirror]), 256) != 0) {
      readWaves(mirror);
    }
    drawRow(mirror);
  }
  --WavePhase;
}

void FlashRipple(std::uint8_t phase) {
  FadePalette = FlashToggle != 0 ? LivePalette : GlowPalette;
  FlashToggle = FlashToggle == 0 ? 1 : 0;
  WavePhase = phase;
  DrawRippleFrame();
  for (int step = 0; step < 8; ++step) {
    WaitUntil(Pos::Row, FlashTick);
    FlashTick = (FlashTick + 2) % 64;
    SetPaletteSynced(FadePalette);
    for (std::uint8_t& level : FadePalette) level = level < 8 ? 0 : level - 8;
  }
}

void StepPaletteToward(Palette& current, const Palette& target) {
  for (size_t i = 0; i < current.size(); ++i) {
    if (current[i] < target[i]) {
      ++current[i];
    } else if (current[i] > target[i]) {
      --current[i];
    }
  }
  SetPalette(current);
}

void RunRippleField() {
  DistanceMap = GetBlock(RippleBlockSize);
  FastMove(WaveTable.data(), DistanceMap.At(WaveTableOffset), 256);
  FillDistanceMap();
  // A violet scale for the flashes.
  for (int i = 0; i < 256; ++i) {
    GlowPalette[3 * i] = GlowCurve[i];
    GlowPalette[3 * i + 1] = GlowCurve[i] / 4;
    GlowPalette[3 * i + 2] = GlowCurve[i] / 2;
  }
  FastMove(RippleColours, LivePalette.data(), 768);
  BlackPalette();

  FlashTick = 0;
  // The flash steps wait for rows 0, 2, ... 62 of one pattern. Scene E ends at row 60 of
  // position 22, and a machine that sets this scene up at once would pass most of those
  // tests within that pattern's last rows; the flashes begin with the next pattern.
  WaitUntil(Pos::Order, 23);
  for (const std::uint8_t phase : {0, 25, 12, 35}) FlashRipple(phase);

  // The orange scale the field is cross-faded to.
  for (int i = 0; i < 256; ++i) {
    GlowPalette[3 * i] = GlowCurve[i];
    GlowPalette[3 * i + 1] = GlowCurve[i] / 2;
    GlowPalette[3 * i + 2] = 0;
  }
  FastFill(FadePalette.data(), 768, 0);
  for (int step = 0; step < 64; ++step) {
    for (size_t i = 0; i < FadePalette.size(); ++i) {
      if (FadePalette[i] < LivePalette[i]) ++FadePalette[i];
    }
    DrawRippleFrame();
    SetPalette(FadePalette);
  }
  SetPaletteSynced(LivePalette);
  do {
    DrawRippleFrame();
  } while (!Reached(Pos::Order, 24, Pos::Row, 48));

  for (int step = 0; step < 64; ++step) {
    StepPaletteToward(LivePalette, GlowPalette);
    DrawRippleFrame();
  }
  LivePalette = GlowPalette;
  SetPalette(GlowPalette);
  do {
    DrawRippleFrame();
  } while (!Reached(Pos::Order, 25, Pos::Row, 48));

  // Brighten towards saturated orange.
  for (int step = 0; step < 32; ++step) {
    for (int i = 0; i < 256; ++i) {
      if (LivePalette[3 * i] < 62) LivePalette[3 * i] += 2;
      if (LivePalette[3 * i + 1] < 30) LivePalette[3 * i + 1] += 2;
    }
    DrawRippleFrame();
    SetPalette(LivePalette);
  }

  // Four bars, colours 1-4 from the top, faded out bottom first on the beat.
  for (int bar = 0; bar < 4; ++bar) {
    FastFill(VideoMemory.At(16000 * bar), 16000, static_cast<std::uint8_t>(bar + 1));
  }
  FadeEntryFromOrange(0);
  FadeEntryFromOrange(4);
  WaitUntil(Pos::Row, 8);
  FadeEntryFromOrange(3);
  WaitUntil(Pos::Row, 16);
  FadeEntryFromOrange(2);
  WaitUntil(Pos::Row, 24);
  FadeEntryFromOrange(1);
  FreeBlock(DistanceMap, RippleBlockSize);
}
