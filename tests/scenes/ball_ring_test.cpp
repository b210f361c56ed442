// Scene E: the ball's tables, its clipping and shading, and the whole scene on the
// virtual clock with the show's module.
#include "scenes/ball_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "gfx/vga.h"
#include "platform/heap.h"
#include "png_io.h"
#include "scenes/scenes.h"
#include "show/position.h"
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
                        Case{{16384, 0, 0}, {16384, 0, 0}, 63},    // edge-on to us, lit
                        Case{{16384, 0, 0}, {0, 16384, 0}, 0}}) {  // at right angles
    EXPECT_EQ(ShadeNormal(c.N, c.L), c.Shade) << c.N.x << "," << c.N.y << "," << c.N.z;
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
    int TopRow;  // first row with a pixel, 200 for a black frame
    platform::MusicPositionRecord Position;
  };
  std::vector<Shown> shown;
  std::uint16_t angleAtFrame180 = 0;
  std::uint64_t firstLoopFrame = 0;
  std::vector<std::uint8_t> wholeRing;
  std::vector<std::uint8_t> wholeRingDac;
  bool ringWasCentred = false;  // in the frame being shown, drawn one loop pass earlier
  std::vector<int> firstTops;
  BootVirtualMachine([&](const CapturedFrame& f) {
    int top = 200;
    for (int i = 0; i < 64000; ++i) {
      if (f.Pixels[i]) {
        top = i / 320;
        break;
      }
    }
    shown.push_back({f.Number, top, f.Position});
    // The loop's first retrace wait is the first frame of position 21 (still black).
    if (f.Position.Order >= 21 && firstLoopFrame == 0) {
      firstLoopFrame = f.Number;
      for (const ScreenPoint& p : RingScreen) firstTops.push_back(p.y);
    }
    if (firstLoopFrame && f.Number - firstLoopFrame == 180) angleAtFrame180 = RingAngle;
    if (ringWasCentred && wholeRing.empty()) {
      wholeRing.assign(f.Pixels, f.Pixels + 64000);
      wholeRingDac.assign(f.Dac, f.Dac + 768);
    }
    int sum = 0;
    for (const ScreenPoint& p : RingScreen) sum += p.y;
    ringWasCentred = firstLoopFrame && sum / 10 + 32 <= 100;
  });
  SetVideoMode(GraphicsMode);
  BuildRowOffsets();
  StartShowMusic();
  const std::uint32_t heapBefore = platform::HeapInUse();
  RunBallRing();
  EXPECT_EQ(platform::HeapInUse(), heapBefore);

  // The first frame of the loop: only the two top balls, their sprites' tops at 185 and 186.
  ASSERT_NE(firstLoopFrame, 0u);
  const auto first =
      std::find_if(shown.begin(), shown.end(), [](const Shown& s) { return s.TopRow < 200; });
  ASSERT_NE(first, shown.end());
  std::sort(firstTops.begin(), firstTops.end());
  ASSERT_EQ(firstTops.size(), 10u);
  EXPECT_EQ(firstTops[0], 185);
  EXPECT_EQ(firstTops[1], 186);
  EXPECT_GE(firstTops[2], 215);
  EXPECT_GE(first->TopRow, 185 + 4);  // sprite rows 0-3 are empty
  EXPECT_EQ(first->Frame, firstLoopFrame + 1);

  // RingAngle went round 180 frames later; the loop ended on its condition after a frame.
  EXPECT_EQ(angleAtFrame180, 100);
  const Shown& last = shown.back();
  EXPECT_EQ(last.Position.Order, 22);
  EXPECT_GE(last.Position.Row, 60);
  const auto firstAtEnd = std::find_if(shown.begin(), shown.end(), [](const Shown& s) {
    return s.Position.Order == 22 && s.Position.Row >= 60;
  });
  EXPECT_EQ(firstAtEnd->Frame, last.Frame) << "the loop must end in the frame its test first holds";

  EXPECT_FALSE(wholeRing.empty());
  if (!wholeRing.empty()) {
    std::filesystem::create_directories(INTRO_ARTIFACT_DIR);
    SaveFramePng(INTRO_ARTIFACT_DIR "/ball_ring.png", wholeRing.data(), wholeRingDac.data(), 2);
    // The last shaded sprite, eight times as large, in the scene's colours.
    IndexedImage ball;
    ball.Width = ball.Height = 64 * 8;
    for (int y = 0; y < ball.Height; ++y) {
      for (int x = 0; x < ball.Width; ++x) {
        const BallSpan span = BallSpans[y / 8];
        const int c = x / 8;
        ball.Pixels.push_back(c >= span.Start && c < span.Start + span.Length ? BallSprite[y / 8][c]
                                                                              : 0);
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
  }
  RecordProperty("LastFrame", static_cast<int>(last.Frame));
  RecordProperty("FirstLoopFrame", static_cast<int>(firstLoopFrame));
  platform::Shutdown();
}

}  // namespace
