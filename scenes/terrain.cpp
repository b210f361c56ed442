// The flight is drawn front to back. From the camera, 76 depths of a fan 90 degrees wide
// are sampled, 2k + 1 samples at depth k (about one per map cell); each sample's height is
// projected to a screen row, and a bar is drawn from there down to the top of what nearer
// samples already drew in those columns (ColumnTop). The frame is never cleared: the next
// frame draws over it and clears only the sky the terrain uncovered (PrevColumnTop down to
// ColumnTop). Banking lifts each sample by Bank times its column (camera column plus its
// place across the fan) and the eye by Bank times the camera column, so the ground tilts
// about the middle of the view.
#include "scenes/terrain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/heap.h"
#include "gfx/lanes.h"
#include "scenes/plasma.h"

Block64 HeightMap;
Block64 TerrainFrame;
Block64 SavedScreen;
Palette TerrainPalette;
std::array<std::int16_t, 256> TerrainSine;
std::array<std::uint8_t, 320> ColumnTop;
std::array<std::uint8_t, 320> PrevColumnTop;
std::uint8_t CamX, CamY;
std::uint16_t Heading;
std::int16_t TurnRate;
float Bank;

namespace {

// 7 v / 10 rounded to the nearest integer, an exact half to the even neighbour.
std::uint8_t ScaleHeight(std::uint8_t v) {
  const int tenths = 7 * v;
  int q = tenths / 10;
  const int r = tenths % 10;
  if (r > 5 || (r == 5 && q % 2 == 1)) ++q;
  return static_cast<std::uint8_t>(q);
}

// Drops the fraction of x * Bank, towards zero. A double holds the product exactly (a
// float's 24 bits times the column's few), so no rounding comes before the truncation,
// and it is done without the x87 unit, whose truncating store has to switch its rounding
// mode back and forth for every column.
int TruncBank(int x) {
  return static_cast<int>(static_cast<double>(x) * static_cast<double>(Bank));
}

// The high byte of a 16-bit two's-complement value: a map step of 0-255, a step of -n
// being 256 - n. Along the rows that is the same cell (the offset wraps at 64 KB); along the
// columns it lands one map row further on, unless the step crosses column 0.
int HighByte(int v) {
  return (v & 0xFFFF) >> 8;
}

void SetColumn(std::uint8_t* frame, int col, int fromRow, int toRow, std::uint8_t colour) {
  for (int row = fromRow; row <= toRow; ++row) frame[320 * row + col] = colour;
}

// A bar is a column fill in each of its columns, but a store every 320 bytes costs a few
// instructions for every pixel; taken sixteen columns at a time, each row of the bar is one
// 16-byte read, blend and write, with a mask for the columns that are drawn in that row.
// The bar's columns within a group, lanes from to upTo (0-15), as a window into 16 unset and
// 16 set bytes: two reads instead of two comparisons with values spread over every lane.
Lanes LanesInBar(int from, int upTo) {
  static constexpr std::uint8_t Edge[48] = {
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  return LoadLanes(&Edge[16 - from]) & LoadLanes(&Edge[31 - upTo]);
}

// Rows that a bar draws in a group: the columns of `mask` take the colour.
void BlendRow(std::uint8_t* line, Lanes mask, Lanes fill) {
  StoreLanes(line, Blend(LoadLanes(line), fill, mask));
}

// Every lane v, for each v: one read in place of the shuffles that spread a byte over a
// register (SSE2 has no single instruction for it), twice for each bar.
struct SplatTable {
  std::uint8_t Bytes[256][16];
};
constexpr SplatTable BuildSplats() {
  SplatTable splats{};
  for (int v = 0; v < 256; ++v) {
    for (auto& byte : splats.Bytes[v]) byte = static_cast<std::uint8_t>(v);
  }
  return splats;
}
alignas(16) constexpr SplatTable Splats = BuildSplats();

Lanes SplatOf(std::uint8_t v) {
  return LoadLanes(Splats.Bytes[v]);
}

// The rows past a visit's fourth: where they start, and for each lane the last row to
// draw (0 in a lane that draws nothing more).
struct LongerBar {
  Lanes Last;
  std::uint8_t* Line;
  std::uint8_t Row;
  std::uint8_t Colour;
};

// The part of a bar in one group of sixteen columns, lanes from to upTo of the group at
// column col: in each column whose top lies below the bar's top row, rows top to that
// column's top (inclusive) take the colour, and top becomes the column's top.
//
// The groups start at multiples of 16, so that a group read is always the same 16 bytes
// that an earlier bar wrote (a read that only partly overlaps a recent write waits for
// it); a group's pixels outside the bar are written back as they were read. Of the groups
// a bar meets, half draw nothing and most of the others two to four rows: the first four
// rows are blended whatever they hold, as the branches that would tell these cases apart
// are mostly mispredicted and cost more (the rows past 200 that this may read and write
// back lie inside the frame's 64 KB). The rest of the rows, which about one visit in six
// has, are left for DrawLongerBars: a loop for them here, which ends after a different
// number of rows each time, held up the visits after it.
void DrawGroup(std::uint8_t* frame, std::uint8_t* tops, int col, int from, int upTo, int top,
               std::uint8_t colour, LongerBar*& longer) {
  const Lanes topRow = SplatOf(static_cast<std::uint8_t>(top));
  const Lanes fill = SplatOf(colour);
  const Lanes columnTops = LoadLanes(&tops[col]);
  const Lanes drawn = LanesInBar(from, upTo) & (Lanes)(columnTops > topRow);
  // A drawn column's top lies at least a row below the bar's: the bar's first two rows
  // are drawn in every drawn column.
  std::uint8_t* line = frame + 320 * top + col;
  BlendRow(line, drawn, fill);
  BlendRow(line + 320, drawn, fill);
  BlendRow(line + 640, drawn & (Lanes)(columnTops >= topRow + 2), fill);
  BlendRow(line + 960, drawn & (Lanes)(columnTops >= topRow + 3), fill);
  // Written whether or not there are more rows (no branch), and kept only if there are.
  const Lanes last = drawn & columnTops;
  *longer = {last, line + 1280, static_cast<std::uint8_t>(top + 4), colour};
  longer += Any((Lanes)(last >= topRow + 4));
  StoreLanes(&tops[col], Blend(columnTops, topRow, drawn));
}

// The rows past the fourth of the visits that have them, in the order of the visits. No
// later bar draws in those rows (every later bar in those columns ends at or above this
// one's top row), so they may be drawn after all the visits.
void DrawLongerBars(const LongerBar* from, const LongerBar* to) {
  for (const LongerBar* bar = from; bar != to; ++bar) {
    const Lanes fill = SplatOf(bar->Colour);
    std::uint8_t* line = bar->Line;
    Lanes row = SplatOf(bar->Row);
    // Every entry has its first row, and most a second or none: both are blended whatever
    // they hold (the first row is at most 200, so the second lies inside the frame's 64 KB).
    BlendRow(line, (Lanes)(bar->Last >= row), fill);
    BlendRow(line + 320, (Lanes)(bar->Last >= row + 1), fill);
    line += 640;
    row += 2;
    for (Lanes mask; Any(mask = (Lanes)(bar->Last >= row)); line += 320, row += 1) {
      BlendRow(line, mask, fill);
    }
  }
}

// Where a sample's bar starts on the screen depends only on its depth k and its place j
// across the fan: the range of j whose bars lie inside columns 0-318, and each one's first
// column, are worked out once.
struct Depth {
  int FirstJ, LastJ;  // FirstJ > LastJ: no bar of this depth fits
  int Width;          // the bar covers Width + 1 columns
};
struct Fan {
  std::array<Depth, 76> Depths;
  std::array<std::array<std::int16_t, 151>, 76> FirstColumn;  // [k][j + 75]
};

constexpr Fan BuildFan() {
  Fan fan{};
  for (int k = 0; k <= 75; ++k) {
    const int d = 2 * k + 1;
    Depth& depth = fan.Depths[k];
    depth = {k + 1, k, 300 / d + 4};
    for (int j = -k; j <= k; ++j) {
      const int sx = j * 360 / d + 160;
      fan.FirstColumn[k][j + 75] = static_cast<std::int16_t>(sx);
      if (sx < 0 || sx + depth.Width > 318) continue;
      // sx grows with j, so those that fit are one range.
      if (depth.FirstJ > depth.LastJ) depth.FirstJ = j;
      depth.LastJ = j;
    }
  }
  return fan;
}

constexpr Fan TheFan = BuildFan();

// The samples whose bars fit, numbered in drawing order, and the groups each one's bar
// meets, in drawing order: the same for every frame. Walking this list instead of each
// bar's groups leaves no loop whose length (one group or two, at random for the narrow
// bars) the processor would have to guess.
struct Visit {
  std::uint16_t Sample;
  std::uint8_t Column;  // the group's first column, over 16
  std::uint8_t Lanes;  // the bar's lanes in the group: first in the high four bits, last in the low
};

constexpr int CountSamples() {
  int n = 0;
  for (const Depth& depth : TheFan.Depths) n += std::max(depth.LastJ - depth.FirstJ + 1, 0);
  return n;
}

constexpr int CountVisits() {
  int n = 0;
  for (int k = 0; k <= 75; ++k) {
    const Depth& depth = TheFan.Depths[k];
    for (int j = depth.FirstJ; j <= depth.LastJ; ++j) {
      const int sx = TheFan.FirstColumn[k][j + 75];
      n += (sx + depth.Width) / 16 - sx / 16 + 1;
    }
  }
  return n;
}

constexpr int Samples = CountSamples();
constexpr int VisitCount = CountVisits();

using VisitList = std::array<Visit, VisitCount>;

constexpr VisitList BuildVisits() {
  VisitList visits{};
  int n = 0, sample = 0;
  for (int k = 0; k <= 75; ++k) {
    const Depth& depth = TheFan.Depths[k];
    for (int j = depth.FirstJ; j <= depth.LastJ; ++j, ++sample) {
      const int first = TheFan.FirstColumn[k][j + 75], last = first + depth.Width;
      for (int col = first & ~15; col <= last; col += 16) {
        const int from = std::max(first - col, 0), upTo = std::min(last - col, 15);
        visits[n++] = {static_cast<std::uint16_t>(sample), static_cast<std::uint8_t>(col / 16),
                       static_cast<std::uint8_t>(16 * from + upTo)};
      }
    }
  }
  return visits;
}

constexpr VisitList TheVisits = BuildVisits();

// A sample's bar in a frame: its top row (NotShown: off the screen) and its colour.
struct SampleBar {
  std::uint8_t Row, Colour;
};
constexpr std::uint8_t NotShown = 255;

}  // namespace

void InitTerrain() {
  CamX = 110;
  CamY = 10;
  Heading = 100;

  HeightMap = GetBlock(HeightMapRequest);
  FastFill(HeightMap.Base(), 32768, 0);
  FastFill(HeightMap.At(32768), 32768, 0);
  HeightMap[0] = 128;
  PlasmaFill(HeightMap, 256, 0, 0, 256, 256, 1, 250);
  for (int i = 0; i < 65536; ++i) HeightMap[i] = ScaleHeight(HeightMap[i]);

  TerrainFrame = GetBlock(TerrainFrameRequest);

  TerrainPalette[0] = TerrainPalette[1] = TerrainPalette[2] = 0;
  for (int e = 1; e < 256; ++e) {
    std::uint8_t* entry = &TerrainPalette[3 * e];
    if (e < 64) {
      entry[0] = static_cast<std::uint8_t>(64 - e);
      entry[1] = static_cast<std::uint8_t>((64 - e) / 4 + 16);
      entry[2] = 0;
    } else {
      entry[0] = 63;
      entry[1] = 63;
      entry[2] = 0;
    }
  }

  for (int i = 0; i < 256; ++i) {
    const long double angle = i * 2 * std::numbers::pi_v<long double> / 256;
    TerrainSine[i] = static_cast<std::int16_t>(std::nearbyint(std::sin(angle) * 256));
  }
}

void DrawTerrain(std::uint8_t X, std::uint8_t Y, std::uint8_t Dir, bool& FirstFrame) {
  std::uint8_t* frame = TerrainFrame.Base();
  PrevColumnTop = ColumnTop;
  // Aligned, so that no group of sixteen tops spans two cache lines.
  alignas(16) std::array<std::uint8_t, 320> tops;
  tops.fill(200);

  const int s = TerrainSine[Dir];
  const int c = TerrainSine[(Dir + 64) % 256];
  // The bank's lift at each column the fan reaches, X - 75 to X + 75: worked out once a
  // frame, as it is the same for every depth, rather than for each of the 5,776 samples.
  std::array<int, 151> lift;
  for (int j = -75; j <= 75; ++j) lift[j + 75] = TruncBank(X + j);
  // The eye flies 170 above half the ground's height under the camera.
  const int eye = HeightMap[256 * Y + X] / 2 + 170 + lift[75];

  // Each sample's bar, near to far.
  std::array<SampleBar, Samples> bars;
  int sample = 0;
  for (int k = 0; k <= 75; ++k) {
    const int d = 2 * k + 1;
    const Depth& depth = TheFan.Depths[k];
    for (int j = depth.FirstJ; j <= depth.LastJ; ++j, ++sample) {
      // The sample k steps ahead and j across, turned by Dir: its map cell.
      const int mx = X + HighByte(k * s + j * c);
      const int my = Y + HighByte(k * c - j * s);
      const int h = HeightMap[256 * my + mx];
      int colour = h * d / 512;
      if (colour == 0) colour = 1;
      const int hBanked = h + lift[j + 75];
      const int sy = (eye - hBanked) * 32 / d + 100;
      const bool shown = sy >= 0 && sy <= 199;
      bars[sample] = {static_cast<std::uint8_t>(shown ? sy : NotShown),
                      static_cast<std::uint8_t>(colour)};
    }
  }
  // A bar only shows where nothing nearer has been drawn above it. The longer bars' list
  // has room for one more than there are visits: every visit writes its entry, kept or not.
  static std::array<LongerBar, VisitCount + 1> longer;
  LongerBar* end = longer.data();
  for (const Visit& visit : TheVisits) {
    const SampleBar bar = bars[visit.Sample];
    if (bar.Row == NotShown) continue;
    DrawGroup(frame, tops.data(), 16 * visit.Column, visit.Lanes >> 4, visit.Lanes & 15, bar.Row,
              bar.Colour, end);
  }
  DrawLongerBars(longer.data(), end);
  ColumnTop = tops;

  // The sky the terrain uncovered since the last frame.
  for (int col = 0; col < 320; ++col) {
    if (ColumnTop[col] > PrevColumnTop[col]) {
      SetColumn(frame, col, PrevColumnTop[col], ColumnTop[col] - 1, 0);
    }
  }

  // One display frame per flight frame: without the waits a modern machine would draw
  // thousands of frames a second and the camera would race across the map.
  if (FirstFrame) {
    FastMove(VideoMemory.Base(), SavedScreen.Base(), 64000);
    // The retrace that begins now shows the scroller's last frame; the palette switches
    // and this frame is copied as it begins, so the next retrace shows it. Waiting for
    // this retrace to end lets the next frame's wait pass that one.
    SetPaletteSynced(TerrainPalette);
    FirstFrame = false;
    FastMove(frame, VideoMemory.Base(), 64000);
    WaitRetrace();
    return;
  }
  WaitRetrace();
  FastMove(frame, VideoMemory.Base(), 64000);
}

void FlyStep(bool TurnLeft, bool TurnRight, bool Forward, bool Backward, bool FirstFrame) {
  DrawTerrain(CamX, CamY, static_cast<std::uint8_t>(Heading % 256), FirstFrame);

  if (TurnLeft) {
    if (TurnRate > -6) --TurnRate;
    if (Bank > -5.0f) Bank -= 0.5f;
  }
  if (TurnRight) {
    if (TurnRate < 6) ++TurnRate;
    if (Bank < 5.0f) Bank += 0.5f;
  }
  if (!TurnLeft && !TurnRight) {
    if (Bank >= 0.1L) {
      Bank -= 0.5f;
    } else if (Bank <= -0.1L) {
      Bank += 0.5f;
    }
    if (TurnRate > 0) {
      --TurnRate;
    } else if (TurnRate < 0) {
      ++TurnRate;
    }
  }
  Heading = static_cast<std::uint16_t>(Heading + TurnRate);

  // floor(6 v / 256): an arithmetic shift rounds towards minus infinity.
  auto move = [](int v) { return (6 * v) >> 8; };
  const int dy = move(TerrainSine[(Heading + 64) % 256]);
  const int dx = move(TerrainSine[Heading % 256]);
  if (Forward) {
    CamY = static_cast<std::uint8_t>(CamY + dy);
    CamX = static_cast<std::uint8_t>(CamX + dx);
  }
  if (Backward) {
    CamY = static_cast<std::uint8_t>(CamY - dy);
    CamX = static_cast<std::uint8_t>(CamX - dx);
  }
}
