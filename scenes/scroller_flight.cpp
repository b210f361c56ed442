// The scroller never redraws the screen. Its image is stored as the change from each
// image column to the next: the pixels that turn back to the picture and those that turn
// to cloud. One step applies 320 consecutive changes, the one for screen column x shifted
// by x, copying each pixel from a full-screen source (the renumbered picture in
// ScreenBuffer or CloudTexture); so every screen column moves on by one image column a
// frame, and only the pixels at the letters' edges are touched. The picture's colours are
// first renumbered into the lowest palette entries, leaving 240-255 for the cloud's blue
// ramp. While the flight is shown its first frame keeps the scroller's screen in
// SavedScreen, and ResumeScroller puts it back.
#include "scenes/scroller_flight.h"

#include <algorithm>
#include <array>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "scenes/plasma.h"
#include "scenes/scenes.h"
#include "sync/position.h"

extern const std::uint8_t ScrollStreamData[];
extern const std::uint32_t ScrollStreamSize;

Block64 CloudTexture;
Palette ScrollPalette;
std::span<const std::uint8_t> ScrollStream(ScrollStreamData, ScrollStreamSize);
std::uint32_t StreamPos;

void CompactPalette(Block64 Buffer, Palette& Pal) {
  Palette old;
  GetPalette(old);

  std::array<bool, 256> used{};
  for (int i = 0; i < 64000; ++i) used[VideoMemory[i]] = true;

  Pal.fill(63);
  for (int l = 0; l < 3; ++l) Pal[l] = old[l];
  std::array<std::uint8_t, 256> map{};
  int n = 1;
  for (int c = 1; c < 256; ++c) {
    if (!used[c]) continue;
    for (int l = 0; l < 3; ++l) Pal[3 * n + l] = old[3 * c + l];
    map[c] = static_cast<std::uint8_t>(n);
    ++n;
  }
  map[0] = 0;

  for (int i = 0; i < 64000; ++i) Buffer[i] = map[VideoMemory[i]];
}

namespace {

// Reads the stream at `pos`, never past its end: what lies beyond reads as empty patterns,
// the clear image after the last column.
std::uint16_t ReadWord(std::uint32_t pos) {
  return static_cast<std::uint16_t>(ScrollStream[pos] | ScrollStream[pos + 1] << 8);
}
bool HasWord(std::uint32_t pos) {
  return pos + 2 <= ScrollStream.size();
}

// Applies one list of offsets, shifted by dx, copying from `source`; returns the position
// after the list.
std::uint32_t ApplyList(std::uint32_t pos, int dx, Block64 source) {
  if (!HasWord(pos)) return pos;
  const int listed = ReadWord(pos) & 0xFF;
  pos += 2;
  // The offsets that the stream holds, read over plain pointers: a byte stored through the
  // blocks might, as far as the compiler can tell, change the stream's or the screen's
  // address, which it would then read again for every offset.
  const int count = static_cast<int>(std::min<std::uint32_t>(
      listed, (ScrollStream.size() - std::min<std::size_t>(pos, ScrollStream.size())) / 2));
  const std::uint8_t* const words = ScrollStream.data() + pos;
  std::uint8_t* const screen = VideoMemory.Base();
  const std::uint8_t* const from = source.Base();
  for (int i = 0; i < count; ++i) {
    const auto o = static_cast<std::uint16_t>((words[2 * i] | words[2 * i + 1] << 8) + dx);
    screen[o] = from[o];
  }
  return pos + 2 * static_cast<std::uint32_t>(count);
}

// Applies the pattern at `pos` to screen column dx; returns the position of the next one.
std::uint32_t ApplyPattern(std::uint32_t pos, int dx) {
  pos = ApplyList(pos, dx, ScreenBuffer);
  return ApplyList(pos, dx, CloudTexture);
}

}  // namespace

void ScrollStep() {
  WaitRetrace();
  StreamPos = ApplyPattern(StreamPos, 0);
  std::uint32_t pos = StreamPos;
  for (int dx = 1; dx < 320; ++dx) pos = ApplyPattern(pos, dx);
}

void ResumeScroller() {
  // The retrace that begins now shows the flight's last frame; the scroller's palette and
  // screen return as it begins, so the next retrace shows them. Waiting for this retrace
  // to end keeps the next step where it was, a frame later: every frame is shown once.
  SetPaletteSynced(ScrollPalette);
  FastMove(SavedScreen.Base(), VideoMemory.Base(), 64000);
  WaitRetrace();
}

namespace {

enum class Effect : std::uint8_t { Scroller, FlightBegins, FlightContinues, Fade };
enum class Steering : std::uint8_t { Straight, Left, Right };

struct Stretch {
  Effect What;
  Steering Steer;
  Pos Field;
  std::uint16_t Value;
};

// The scene's course through the music; each condition is tested after the frame.
constexpr std::array<Stretch, 16> Stretches{{
    {Effect::Scroller, Steering::Straight, Pos::NextOrder, 17},
    {Effect::FlightBegins, Steering::Straight, Pos::Row, 10},
    {Effect::Scroller, Steering::Straight, Pos::Row, 31},
    {Effect::FlightBegins, Steering::Left, Pos::Row, 42},
    {Effect::Scroller, Steering::Straight, Pos::Order, 18},
    {Effect::FlightBegins, Steering::Right, Pos::Row, 10},
    {Effect::Scroller, Steering::Straight, Pos::Row, 31},
    {Effect::FlightBegins, Steering::Right, Pos::Row, 42},
    {Effect::Scroller, Steering::Straight, Pos::Order, 19},
    {Effect::FlightBegins, Steering::Right, Pos::Row, 24},
    {Effect::FlightContinues, Steering::Left, Pos::Row, 32},
    {Effect::FlightContinues, Steering::Right, Pos::Row, 56},
    {Effect::FlightContinues, Steering::Left, Pos::Order, 20},
    {Effect::FlightContinues, Steering::Left, Pos::Row, 40},
    {Effect::FlightContinues, Steering::Right, Pos::Row, 48},
    {Effect::Fade, Steering::Straight, Pos::Row, 62},
}};

void Fly(Steering steer, bool firstFrame) {
  FlyStep(steer == Steering::Left, steer == Steering::Right, true, false, firstFrame);
}

// One frame of the fade: every level of TerrainPalette down by 4, stopping at 0.
void FadeFrame() {
  for (std::uint8_t& level : TerrainPalette) level = level < 4 ? 0 : level - 4;
  Fly(Steering::Straight, false);
  SetPalette(TerrainPalette);
}

// Clears a whole 64 KB block in two fills (a fill counts at most 65,535 bytes).
void ClearBlock(Block64 block) {
  FastFill(block.Base(), 32768, 0);
  FastFill(block.At(32768), 32768, 0);
}

}  // namespace

void RunScrollerFlight() {
  // The picture as it is on the screen, renumbered so that entries 240-255 are free.
  CompactPalette(ScreenBuffer, WorkPalette);
  WaitRetrace();
  SetPalette(WorkPalette);
  FastMove(ScreenBuffer.Base(), VideoMemory.Base(), 64000);
  StreamPos = 0;

  CloudTexture = GetBlock(CloudTextureRequest);
  SavedScreen = GetBlock(SavedScreenRequest);
  // The cloud: the plasma over rows 0-256 of a 320-wide field (the last rows wrap over the
  // first), its values folded into the ramp's 16 entries.
  ClearBlock(CloudTexture);
  CloudTexture[0] = 128;
  PlasmaFill(CloudTexture, 320, 0, 0, 256, 256, -16000, 16000);
  for (int i = 0; i < 65536; ++i) CloudTexture[i] = 240 + CloudTexture[i] / 16;

  ScrollPalette = WorkPalette;
  for (int i = 0; i < 16; ++i) {
    ScrollPalette[3 * (240 + i)] = 0;
    ScrollPalette[3 * (240 + i) + 1] = 0;
    ScrollPalette[3 * (240 + i) + 2] = static_cast<std::uint8_t>(4 * i + 3);
  }
  SetPaletteSynced(ScrollPalette);

  InitTerrain();

  // The scroller starts on the screen as it is, in its palette: its first step follows
  // the next retrace.
  FastMove(VideoMemory.Base(), SavedScreen.Base(), 64000);
  WaitRetrace();
  SetPaletteSynced(ScrollPalette);
  FastMove(SavedScreen.Base(), VideoMemory.Base(), 64000);

  // A scroller stretch makes at least one step; a flight that begins makes its first frame
  // and then at least one more.
  bool first = true;
  for (const Stretch& s : Stretches) {
    switch (s.What) {
      case Effect::Scroller:
        if (!first) ResumeScroller();
        do ScrollStep();
        while (!Reached(s.Field, s.Value));
        break;
      case Effect::FlightBegins:
        Fly(s.Steer, true);
        do Fly(s.Steer, false);
        while (!Reached(s.Field, s.Value));
        break;
      case Effect::FlightContinues:
        do Fly(s.Steer, false);
        while (!Reached(s.Field, s.Value));
        break;
      case Effect::Fade:
        do FadeFrame();
        while (!Reached(s.Field, s.Value));
        break;
    }
    first = false;
  }

  FreeBlock(CloudTexture, CloudTextureRequest);
  FreeBlock(SavedScreen, SavedScreenRequest);
  FreeBlock(HeightMap, HeightMapRequest);
  FreeBlock(TerrainFrame, TerrainFrameRequest);
}
