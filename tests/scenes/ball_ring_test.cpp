// Scene E: the ball's tables, its clipping and shading, and the whole scene on the
// virtual clock with the show's module.
#include "scenes/ball_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "gfx/vga.h"
#include "machine/heap.h"
#include "png_io.h"
#include "scenes/scenes.h"
#include "sync/position.h"
#include "tests/support/harness.h"

namespace {

TEST(BallTables, SpansFollowTheOutline) {
  BuildBallTables();
  for (int j : {0, 1, 2, 3, 61, 62, 63}) {
    EXPECT_EQ(BallSpans[j].Start, 255) << j;
    EXPECT_EQ(BallSpans[j].Length, 0) << j;
  }
  struct Row {
    int J, Start, Length;
  };
  for (const Row& r : {Row{4, 25, 15}, {25, 1, 63}, {32, 1, 63}, {39, 1, 63}, {60, 25, 15}}) {
    EXPECT_EQ(BallSpans[r.J].Start, r.Start) << r.J;
    EXPECT_EQ(BallSpans[r.J].Length, r.Length) << r.J;
  }
  for (int j = 4; j <= 60; ++j) {
    // Symmetric about column 32, and normals only inside the span.
    EXPECT_EQ(BallSpans[j].Start + BallSpans[j].Length - 1, 64 - BallSpans[j].Start) << j;
    for (int i = 0; i < 64; ++i) {
      const bool inside = i >= BallSpans[j].Start && i < BallSpans[j].Start + BallSpans[j].Length;
      EXPECT_EQ(BallNormals[j][i].z < 0, inside) << j << "," << i;
    }
  }
  // The centre faces the viewer head-on.
  EXPECT_EQ(BallNormals[32][32].x, 0);
  EXPECT_EQ(BallNormals[32][32].y, 0);
  EXPECT_EQ(BallNormals[32][32].z, -16384);
}

TEST(ShadeNormal, DiffuseTermWithAFloorInTheMiddle) {
  struct Case {
    FixPoint N, L;
    int Shade;
  };
  for (const Case& c : {Case{{0, 0, -16384}, {0, 0, -16384}, 63},  // facing the light
                        Case{{0, 0, -16384}, {0, 0, 16384}, 24},   // light behind: the floor
                        Case{{0, 0, 0}, {0, 0, -16384}, 0},        // outside the ball
                        Case{{0, 0, 0}, {4525, -4525, -15083}, 0},
                        Case{{16384, 0, 0}, {16384, 0, 0}, 63},  // edge-on to us, lit
                        Case{{16384, 0, 0}, {0, 16384, 0}, 0},   // at right angles
                        // Far from unit length: the sum wraps to 0xC0000000, whose shift
                        // (768) is no light; the floor is taken from -N.z = 32768.
                        Case{{-32768, -32768, -32768}, {-32768, -32768, -32768}, 56}}) {
    EXPECT_EQ(ShadeNormal(c.N, c.L), c.Shade) << c.N.x << "," << c.N.y << "," << c.N.z;
  }
}

TEST(ToFixPoint, RoundsHalfToEvenAndKeepsSixteenBits) {
  struct Case {
    float Value;
    int Fixed;
  };
  for (const Case& c : {Case{1.0f, 16384},
                        {-1.0f, -16384},
                        {1.0f / 32768, 0},  // 0.5
                        {3.0f / 32768, 2},  // 1.5
                        {-3.0f / 32768, -2},
                        {0.2763f, 4527},
                        {2.0f, -32768}}) {  // 32768 in 16 bits
    FixPoint p;
    ToFixPoint(c.Value, -c.Value, 0.0f, p);
    EXPECT_EQ(p.x, c.Fixed) << c.Value;
    EXPECT_EQ(p.y, static_cast<std::int16_t>(-c.Fixed)) << c.Value;
    EXPECT_EQ(p.z, 0);
  }
}

class BallDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    BootVirtualMachine();
    BuildRowOffsets();
    BuildBallTables();
    for (auto& row : BallSprite) std::fill(std::begin(row), std::end(row), 7);
    BallFrame = GetBlock(BallFrameRequest);
    FastFill(BallFrame.Base(), 64000, 0);
    std::fill(BallFrame.Base() + 64000, BallFrame.Base() + 65536, 0);
  }
  void TearDown() override {
    FreeBlock(BallFrame, BallFrameRequest);
    platform::Shutdown();
  }

  // The frame rows that hold any pixel, and the number of pixels drawn.
  static std::pair<std::vector<int>, int> Drawn() {
    std::vector<int> rows;
    int pixels = 0;
    for (int r = 0; r < 200; ++r) {
      const int n = static_cast<int>(std::count_if(BallFrame.At(RowOffsets[r]),
                                                   BallFrame.At(RowOffsets[r]) + 320,
                                                   [](std::uint8_t p) { return p != 0; }));
      if (n) rows.push_back(r);
      pixels += n;
    }
    pixels += static_cast<int>(std::count_if(BallFrame.Base() + 64000, BallFrame.Base() + 65536,
                                             [](std::uint8_t p) { return p != 0; }));
    return {rows, pixels};
  }
};

TEST_F(BallDrawing, ClipsAtTheTopAndTheBottom) {
  DrawBall(100, -63);  // only sprite row 63, which is empty
  DrawBall(100, -64);
  DrawBall(100, 200);
  EXPECT_EQ(Drawn().second, 0);

  DrawBall(100, 150);  // sprite rows 0-49: frame rows 154-199
  auto [rows, pixels] = Drawn();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 154);
  EXPECT_EQ(rows.back(), 199);
  int expected = 0;
  for (int j = 0; j < 50; ++j) expected += BallSpans[j].Length;
  EXPECT_EQ(pixels, expected);

  EraseBall(100, 150);
  EXPECT_EQ(Drawn().second, 0);

  DrawBall(100, -10);  // sprite rows 10-63 at frame rows 0-53
  std::tie(rows, pixels) = Drawn();
  EXPECT_EQ(rows.front(), 0);
  EXPECT_EQ(rows.back(), 60 - 10);
  EXPECT_EQ(BallFrame[RowOffsets[0] + 100 + BallSpans[10].Start], 7);
  EXPECT_EQ(BallFrame[RowOffsets[0] + 100 + BallSpans[10].Start - 1], 0);
}

// The whole scene after the ring's start, as the sequencer runs it: mode 13h, black screen.
TEST(BallRingScene, RisesTurnsAndEndsOnTheMusic) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  struct Shown {
    std::uint64_t Frame;
    bool Black;
    platform::MusicPositionRecord Position;
    std::uint16_t Angle;  // RingAngle and LightDir of the loop pass waiting for this retrace
    FixPoint Light;
    int LowestTop, Leftmost, Rightmost;  // of the balls that pass places
  };
  std::vector<Shown> shown;
  std::uint64_t firstLoopFrame = 0;
  ScreenPoint firstScreen[10];
  std::uint8_t firstSprite[64][64];
  std::vector<std::uint8_t> firstShown, dacInWait, dacAtEnd;
  std::uint32_t heapBefore = 0, heapInWait = 0;
  // A frame with the whole ring on screen, and the sprite it was drawn with.
  std::vector<std::uint8_t> wholeRing, wholeRingDac;
  std::uint8_t wholeRingSprite[64][64];
  bool ringCentredInNext = false;
  BootVirtualMachine([&](const CapturedFrame& f) {
    const bool black = std::all_of(f.Pixels, f.Pixels + 64000, [](std::uint8_t p) { return !p; });
    int lowest = -32768, leftmost = 32767, rightmost = -32768;
    for (const ScreenPoint& p : RingScreen) {
      lowest = std::max<int>(lowest, p.y);
      leftmost = std::min<int>(leftmost, p.x);
      rightmost = std::max<int>(rightmost, p.x);
    }
    shown.push_back(
        {f.Number, black, f.Position, RingAngle, LightDir, lowest, leftmost, rightmost});
    // The loop's first retrace wait is the first frame of position 21 (still black): the
    // scene has drawn its first frame off screen and shows it at the next retrace.
    if (f.Position.Order >= 21 && firstLoopFrame == 0) {
      firstLoopFrame = f.Number;
      std::copy(std::begin(RingScreen), std::end(RingScreen), firstScreen);
      std::memcpy(firstSprite, BallSprite, sizeof firstSprite);
    }
    if (firstLoopFrame && f.Number == firstLoopFrame + 1)
      firstShown.assign(f.Pixels, f.Pixels + 64000);
    if (ringCentredInNext && wholeRing.empty()) {
      wholeRing.assign(f.Pixels, f.Pixels + 64000);
      wholeRingDac.assign(f.Dac, f.Dac + 768);
    }
    int sum = 0;
    for (const ScreenPoint& p : RingScreen) sum += p.y;
    ringCentredInNext = firstLoopFrame && wholeRing.empty() && sum / 10 + 32 <= 100;
    if (ringCentredInNext) std::memcpy(wholeRingSprite, BallSprite, sizeof wholeRingSprite);
    if (dacInWait.empty()) {  // while the scene waits for position 21, its set-up done
      dacInWait.assign(f.Dac, f.Dac + 768);
      heapInWait = platform::HeapInUse();
    }
    dacAtEnd.assign(f.Dac, f.Dac + 768);
  });
  SetVideoMode(GraphicsMode);
  BuildRowOffsets();
  Palette before;
  for (int i = 0; i < 768; ++i) before[i] = static_cast<std::uint8_t>((i * 7 + 3) % 64);
  SetPalette(before);
  StartShowMusic();
  heapBefore = platform::HeapInUse();
  RunBallRing();
  EXPECT_EQ(heapInWait - heapBefore, 65536u);  // the 65,535-byte frame, in whole paragraphs
  EXPECT_EQ(platform::HeapInUse(), heapBefore);
  // The loop ended on its test: the position holds it now, and did not at the frame before.
  EXPECT_GE(ReadPosition(Pos::Order), 22);
  EXPECT_GE(ReadPosition(Pos::Row), 60);
  ASSERT_GE(shown.size(), 2u);
  const Shown& last = shown.back();
  const Shown& beforeLast = shown[shown.size() - 2];
  EXPECT_FALSE(beforeLast.Position.Order >= 22 && beforeLast.Position.Row >= 60);
  EXPECT_TRUE(last.Black);

  // The first frame of the loop: only the two top balls, their sprites' tops at 185 and 186;
  // the other eight tops lie between 215 and 347, below the clip range.
  ASSERT_NE(firstLoopFrame, 0u);
  std::vector<int> tops;
  for (const ScreenPoint& p : firstScreen) tops.push_back(p.y);
  std::sort(tops.begin(), tops.end());
  EXPECT_EQ(tops[0], 185);
  EXPECT_EQ(tops[1], 186);
  EXPECT_EQ(tops[2], 215);
  EXPECT_EQ(tops[9], 347);
  std::vector<std::uint8_t> expected(64000, 0);
  for (const ScreenPoint& p : firstScreen) {
    for (int j = 0; j < 64 && p.y + j < 200; ++j) {
      for (int c = BallSpans[j].Start; c < BallSpans[j].Start + BallSpans[j].Length; ++c) {
        expected[(p.y + j) * 320 + p.x + c] = firstSprite[j][c];
      }
    }
  }
  ASSERT_EQ(firstShown.size(), 64000u);
  EXPECT_TRUE(firstShown == expected);

  // Every pass turns the ring by 2 degrees, and the light is turned afresh from its start:
  // passes 180 apart have the same angle and the same light.
  const auto loopStart = std::find_if(shown.begin(), shown.end(),
                                      [&](const Shown& s) { return s.Frame == firstLoopFrame; });
  ASSERT_GT(shown.end() - loopStart, 360);
  for (auto s = loopStart; s != shown.end(); ++s) {
    const auto pass = static_cast<int>(s->Frame - firstLoopFrame);
    ASSERT_EQ(s->Angle, (100 + 2 * pass) % 360) << pass;
    if (s + 180 < shown.end()) {
      EXPECT_EQ(s[180].Angle, s->Angle);
      EXPECT_TRUE(s[180].Light.x == s->Light.x && s[180].Light.y == s->Light.y &&
                  s[180].Light.z == s->Light.z)
          << pass;
    }
  }
  EXPECT_FALSE(loopStart[90].Light.x == loopStart->Light.x &&
               loopStart[90].Light.y == loopStart->Light.y);
  // At 90 degrees every turn is exact: (4525, -4525, -15083) about x gives (4525, -15083,
  // 4525), about y (-4525, -15083, 4525), and about z by 270, against the ring,
  // (-15083, 4525, 4525).
  const auto quarter =
      std::find_if(loopStart, shown.end(), [](const Shown& s) { return s.Angle == 90; });
  ASSERT_NE(quarter, shown.end());
  EXPECT_EQ(quarter->Light.x, -15083);
  EXPECT_EQ(quarter->Light.y, 4525);
  EXPECT_EQ(quarter->Light.z, 4525);
  EXPECT_EQ(LightStart.x, 4525);
  EXPECT_EQ(LightStart.y, -4525);
  EXPECT_EQ(LightStart.z, -15083);

  // The ring leaves the screen at the top: from the 230th frame every ball lies above row
  // -60 (its sprite rows 61-63 are empty) and the frames stay black until the end. The
  // balls' columns stay between 39 and 217 (there is no horizontal clipping).
  int firstAbove = 0, leftmost = 320, rightmost = -64;
  for (auto s = loopStart; s != shown.end(); ++s) {
    const int pass = static_cast<int>(s->Frame - firstLoopFrame) + 1;
    if (!firstAbove && s->LowestTop < -60) firstAbove = pass;
    if (firstAbove && pass > firstAbove) {
      EXPECT_TRUE(s->Black) << pass;  // shows pass - 1
    }
    leftmost = std::min<int>(leftmost, s->Leftmost);
    rightmost = std::max<int>(rightmost, s->Rightmost);
  }
  EXPECT_EQ(firstAbove, 230);
  EXPECT_EQ(leftmost, 39);
  EXPECT_EQ(rightmost, 217);

  // Entries 0-63 are the scene's red scale, set before the music wait; the others are left
  // as they were.
  ASSERT_EQ(dacInWait.size(), 768u);
  EXPECT_TRUE(dacInWait == dacAtEnd);
  for (int k = 0; k < 256; ++k) {
    const std::array<int, 3> want =
        k < 64 ? std::array<int, 3>{k, k / 4, k / 2}
               : std::array<int, 3>{before[3 * k], before[3 * k + 1], before[3 * k + 2]};
    for (int c = 0; c < 3; ++c) ASSERT_EQ(dacInWait[3 * k + c], want[c]) << k << "," << c;
  }
  // Nothing reaches the screen before the loop's first frame.
  for (const Shown& s : shown) {
    if (s.Frame <= firstLoopFrame) {
      ASSERT_TRUE(s.Black) << s.Frame;
    }
  }

  ASSERT_FALSE(wholeRing.empty());
  std::filesystem::create_directories(INTRO_ARTIFACT_DIR);
  SaveFramePng(INTRO_ARTIFACT_DIR "/ball_ring.png", wholeRing.data(), wholeRingDac.data());
  // The sprite of that frame, eight times as large, in the scene's colours.
  IndexedImage ball;
  ball.Width = ball.Height = 64 * 8;
  for (int y = 0; y < ball.Height; ++y) {
    for (int x = 0; x < ball.Width; ++x) {
      const BallSpan span = BallSpans[y / 8];
      const int c = x / 8;
      ball.Pixels.push_back(
          c >= span.Start && c < span.Start + span.Length ? wholeRingSprite[y / 8][c] : 0);
    }
  }
  for (int k = 0; k < 256; ++k) {
    auto level = [&](int c) {
      const int v = wholeRingDac[3 * k + c];
      return static_cast<std::uint8_t>((v << 2) | (v >> 4));
    };
    ball.Colours.push_back({level(0), level(1), level(2)});
  }
  std::string error;
  EXPECT_TRUE(WriteIndexedPng(INTRO_ARTIFACT_DIR "/ball_8x.png", ball, error)) << error;
  RecordProperty("FirstLoopFrame", static_cast<int>(firstLoopFrame));
  RecordProperty("LastFrame", static_cast<int>(last.Frame));
  RecordProperty("LoopPasses", static_cast<int>(last.Frame - firstLoopFrame + 1));
  RecordProperty("FirstPassAboveTheScreen", firstAbove);
  platform::Shutdown();
}

}  // namespace
