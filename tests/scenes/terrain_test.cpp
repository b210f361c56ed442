// The terrain flight: the height map and tables, the rendering rules (skips, bars, sky strips),
// the first frame's save and palette switch, one display frame per flight frame, and the
// steering and move rules.
#include "scenes/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "gfx/heap.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "scenes/plasma.h"
#include "scenes/random.h"
#include "tests/support/harness.h"

namespace {

std::function<void(const CapturedFrame&)> OnFrame;

class TerrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootVirtualMachine([](const CapturedFrame& f) {
      if (OnFrame) OnFrame(f);
    });
    SetVideoMode(GraphicsMode);
    // The state the program starts with.
    RandomSeed = 0;
    ColumnTop.fill(0);
    PrevColumnTop.fill(0);
    TurnRate = 0;
    Bank = 0;
    SavedScreen = GetBlock(SavedScreenRequest);
    InitTerrain();
  }
  void TearDown() override {
    OnFrame = nullptr;
    FreeBlock(TerrainFrame, TerrainFrameRequest);
    FreeBlock(HeightMap, HeightMapRequest);
    FreeBlock(SavedScreen, SavedScreenRequest);
    platform::Shutdown();
  }

  static void Draw(std::uint8_t x, std::uint8_t y, std::uint8_t dir) {
    bool first = false;
    DrawTerrain(x, y, dir, first);
  }
  static std::uint8_t Pixel(int col, int row) { return TerrainFrame[320 * row + col]; }
};

TEST_F(TerrainTest, InitSetsTheCameraTablesAndHeightMap) {
  EXPECT_EQ(CamX, 110);
  EXPECT_EQ(CamY, 10);
  EXPECT_EQ(Heading, 100);

  // The plasma of the same draws, each height v then 7 v / 10 rounded half to even.
  std::vector<std::uint8_t> plasma(65536, 0);
  plasma[0] = 128;
  RandomSeed = 0;
  PlasmaFill(Block64(plasma.data()), 256, 0, 0, 256, 256, 1, 250);
  for (int i = 0; i < 65536; ++i) {
    const auto expected = static_cast<int>(std::nearbyint(7.0 * plasma[i] / 10.0));
    ASSERT_EQ(HeightMap[i], expected) << "offset " << i << ", plasma " << int(plasma[i]);
    ASSERT_GE(HeightMap[i], 1);
    ASSERT_LE(HeightMap[i], 175);
  }
  EXPECT_TRUE(std::any_of(plasma.begin(), plasma.end(), [](int v) { return v % 10 == 5; }));

  struct Entry {
    int Index, Red, Green, Blue;
  };
  for (const Entry& e :
       {Entry{0, 0, 0, 0}, Entry{1, 63, 31, 0}, Entry{2, 62, 31, 0}, Entry{5, 59, 30, 0},
        Entry{63, 1, 16, 0}, Entry{64, 63, 63, 0}, Entry{255, 63, 63, 0}}) {
    EXPECT_EQ(TerrainPalette[3 * e.Index], e.Red) << "entry " << e.Index;
    EXPECT_EQ(TerrainPalette[3 * e.Index + 1], e.Green) << "entry " << e.Index;
    EXPECT_EQ(TerrainPalette[3 * e.Index + 2], e.Blue) << "entry " << e.Index;
  }
  const std::pair<int, int> sines[] = {{0, 0},    {1, 6},   {2, 13},    {3, 19},
                                       {64, 256}, {128, 0}, {192, -256}};
  for (auto [i, v] : sines) EXPECT_EQ(TerrainSine[i], v) << "entry " << i;
}

TEST_F(TerrainTest, FlatGroundWithoutBankHasAStraightHorizonAndDarkensWithDistance) {
  std::fill(HeightMap.Base(), HeightMap.Base() + 65536, 60);
  std::fill(TerrainFrame.Base(), TerrainFrame.Base() + 65536, 0xEE);
  for (std::uint8_t dir : {0, 37, 100, 200}) {
    Draw(30, 200, dir);
    // The farthest bars span columns 1-317; columns 0 and 318 end a little nearer.
    const int horizon = ColumnTop[1];
    for (int col = 0; col < 319; ++col) {
      ASSERT_LE(std::abs(ColumnTop[col] - horizon), col >= 1 && col <= 317 ? 0 : 2)
          << "column " << col << ", direction " << int(dir);
      for (int row = 0; row < ColumnTop[col]; ++row) ASSERT_EQ(Pixel(col, row), 0);
      for (int row = ColumnTop[col] + 1; row < 200; ++row) {
        ASSERT_LE(Pixel(col, row), Pixel(col, row - 1)) << "column " << col << " row " << row;
        ASSERT_GE(Pixel(col, row), 1);
      }
    }
    EXPECT_GT(Pixel(160, horizon), Pixel(160, 199));
  }
  // Ground this low is colour (4 d) div 512 = 0 near the camera: it takes colour 1, not the
  // sky's 0.
  std::fill(HeightMap.Base(), HeightMap.Base() + 65536, 4);
  Draw(30, 200, 0);
  for (int col = 0; col < 319; ++col) {
    ASSERT_LT(ColumnTop[col], 200) << "column " << col;
    for (int row = ColumnTop[col]; row < 200; ++row) ASSERT_EQ(Pixel(col, row), 1) << row;
  }
}

TEST_F(TerrainTest, BarsStayInsideColumns0To318AndRow200) {
  // No bar reaches column 319, which stays sky; the depth-0 sample (column 160, 305
  // columns wide) is never drawn, and nothing lands past row 200.
  std::fill(TerrainFrame.Base(), TerrainFrame.Base() + 65536, 0xEE);
  for (int frame = 0; frame < 40; ++frame) {
    FlyStep(frame % 20 < 10, frame % 20 >= 10, true, false, false);
    for (int row = 0; row < 200; ++row) ASSERT_EQ(Pixel(319, row), 0) << "row " << row;
    ASSERT_EQ(ColumnTop[319], 200);
  }
  EXPECT_TRUE(std::all_of(TerrainFrame.At(64000 + 319), TerrainFrame.Base() + 65536,
                          [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_F(TerrainTest, ClearsOnlyTheSkyTheTerrainUncovered) {
  Draw(CamX, CamY, 100);
  const auto tops = ColumnTop;
  std::fill(TerrainFrame.Base(), TerrainFrame.Base() + 64000, 0xEE);
  // Column 100 had its top 15 rows higher last frame (80 against 95, say); column 200 lower.
  ColumnTop[100] = static_cast<std::uint8_t>(tops[100] - 15);
  ColumnTop[200] = static_cast<std::uint8_t>(tops[200] + 10);
  Draw(CamX, CamY, 100);
  ASSERT_EQ(ColumnTop, tops);
  for (int row = 0; row < tops[100] - 15; ++row) EXPECT_EQ(Pixel(100, row), 0xEE) << row;
  for (int row = tops[100] - 15; row < tops[100]; ++row) EXPECT_EQ(Pixel(100, row), 0) << row;
  for (int row = 0; row < tops[200]; ++row) EXPECT_EQ(Pixel(200, row), 0xEE) << row;
  for (int row = tops[200]; row < 200; ++row) EXPECT_NE(Pixel(200, row), 0xEE) << row;
}

TEST_F(TerrainTest, FirstFrameKeepsTheScreenAndSwitchesThePaletteAtARetrace) {
  Palette before;
  for (int i = 0; i < 768; ++i) before[i] = static_cast<std::uint8_t>(i % 61);
  SetPalette(before);
  for (int i = 0; i < 64000; ++i) VideoMemory[i] = static_cast<std::uint8_t>(i % 251);
  const std::vector<std::uint8_t> screen(VideoMemory.Base(), VideoMemory.Base() + 64000);

  // Every frame shown is the old screen in the old colours or the terrain in its own, the
  // terrain from the frame after the old screen's last.
  int oldFrames = 0, terrainFrames = 0;
  std::uint64_t lastOld = 0, firstTerrain = 0;
  OnFrame = [&](const CapturedFrame& f) {
    if (std::equal(screen.begin(), screen.end(), f.Pixels)) lastOld = f.Number;
    if (!firstTerrain && std::equal(f.Pixels, f.Pixels + 64000, TerrainFrame.Base())) {
      firstTerrain = f.Number;
    }
    const bool oldScreen = std::equal(screen.begin(), screen.end(), f.Pixels);
    const bool oldDac = std::equal(before.begin(), before.end(), f.Dac);
    const bool terrain = std::equal(f.Pixels, f.Pixels + 64000, TerrainFrame.Base());
    const bool terrainDac = std::equal(TerrainPalette.begin(), TerrainPalette.end(), f.Dac);
    if (oldScreen && oldDac) {
      ++oldFrames;
    } else if (terrain && terrainDac) {
      ++terrainFrames;
    } else {
      ADD_FAILURE() << "frame " << f.Number << " mixes the two";
    }
  };
  bool first = true;
  DrawTerrain(CamX, CamY, 100, first);
  EXPECT_FALSE(first);
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), SavedScreen.Base()));
  EXPECT_TRUE(std::equal(TerrainPalette.begin(), TerrainPalette.end(), platform::DacLevels()));
  EXPECT_TRUE(std::equal(VideoMemory.Base(), VideoMemory.Base() + 64000, TerrainFrame.Base()));
  WaitRetrace();  // the terrain frame's snapshot
  EXPECT_GE(oldFrames, 1);
  EXPECT_EQ(terrainFrames, 1);
  EXPECT_EQ(firstTerrain, lastOld + 1);
}

TEST_F(TerrainTest, EveryFlightFrameIsShownForOneDisplayFrame) {
  std::vector<std::vector<std::uint8_t>> shown;
  OnFrame = [&](const CapturedFrame& f) { shown.emplace_back(f.Pixels, f.Pixels + 64000); };
  FlyStep(false, false, true, false, false);
  const std::uint64_t start = platform::FrameNumber();
  shown.clear();
  for (int i = 0; i < 12; ++i) {
    FlyStep(i < 6, false, true, false, false);
  }
  EXPECT_EQ(platform::FrameNumber() - start, 12u);
  ASSERT_EQ(shown.size(), 12u);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << "frame " << i;
}

TEST_F(TerrainTest, MovesSixUnitsAlongTheHeadingAndWraps) {
  struct Case {
    int Heading, X, Y;
    bool Backward;
    int NewX, NewY;
  };
  const Case cases[] = {
      {64, 100, 100, false, 106, 100},
      {0, 100, 100, false, 100, 106},
      {192, 100, 100, false, 94, 100},
      {64, 250, 7, false, 0, 7},
      {0, 20, 3, true, 20, 253},
      {64 + 256, 100, 100, false, 106, 100},
      // Sine 162 and cosine -198: floor(3.8) = 3 and floor(-4.6) = -5.
      {100, 100, 100, false, 103, 95},
  };
  for (const Case& c : cases) {
    Heading = static_cast<std::uint16_t>(c.Heading);
    CamX = static_cast<std::uint8_t>(c.X);
    CamY = static_cast<std::uint8_t>(c.Y);
    FlyStep(false, false, !c.Backward, c.Backward, false);
    EXPECT_EQ(CamX, c.NewX) << "heading " << c.Heading;
    EXPECT_EQ(CamY, c.NewY) << "heading " << c.Heading;
    EXPECT_EQ(Heading, c.Heading);
  }
}

TEST_F(TerrainTest, TurnsAndBanksUpToTheirLimitsAndBackToLevel) {
  for (const bool left : {true, false}) {
    TurnRate = 0;
    Bank = 0;
    const std::uint16_t heading = Heading;
    for (int i = 0; i < 20; ++i) FlyStep(left, !left, true, false, false);
    EXPECT_EQ(TurnRate, left ? -6 : 6);
    EXPECT_EQ(Bank, left ? -5.0f : 5.0f);
    // 1 + 2 + ... + 6, then 6 a frame for the other 14 frames.
    EXPECT_EQ(static_cast<std::uint16_t>(Heading - heading),
              static_cast<std::uint16_t>(left ? -105 : 105));
    int turnFrames = 0, bankFrames = 0;
    for (int i = 1; i <= 12; ++i) {
      FlyStep(false, false, true, false, false);
      if (TurnRate != 0) turnFrames = i;
      if (Bank != 0) bankFrames = i;
    }
    EXPECT_EQ(turnFrames + 1, 6) << (left ? "left" : "right");
    EXPECT_EQ(bankFrames + 1, 10) << (left ? "left" : "right");
    EXPECT_EQ(TurnRate, 0);
    EXPECT_EQ(Bank, 0.0f);
  }
}

TEST_F(TerrainTest, ATallCellAheadDrawsItsBarsDownToRow200) {
  // Low ground, which shows only far away (rows 135 and below), and two cells of height 180
  // five rows ahead of the camera at (128, 0), looking along the map's rows. Cell (128, 5)
  // is the sample straight ahead: columns 160 to 160 + (300 div 11 + 4) = 191. Cell
  // (127, 6) is the sample just left of it, whose step of -1 column is 255 columns in 16
  // bits and so runs on into the next map row: columns -360 div 11 + 160 = 128 to 159. Both
  // bars start at row (170 - 180) 32 div 11 + 100 = 71 and are colour 180 * 11 div 512 = 3.
  std::fill(HeightMap.Base(), HeightMap.Base() + 65536, 1);
  HeightMap[256 * 5 + 128] = 180;
  HeightMap[256 * 6 + 127] = 180;
  Draw(128, 0, 0);
  for (int col = 0; col < 319; ++col) {
    if (col < 128 || col > 191) {
      ASSERT_GE(ColumnTop[col], 135) << "column " << col;
      continue;
    }
    ASSERT_EQ(ColumnTop[col], 71) << "column " << col;
    ASSERT_EQ(Pixel(col, 70), 0) << "column " << col;
    for (int row = 71; row <= 200; ++row) ASSERT_EQ(Pixel(col, row), 3) << col << ", " << row;
  }
}

TEST_F(TerrainTest, BankTiltsTheGroundAcrossTheView) {
  // Bank < 0 draws the ground on the right lower and on the left higher. The eye is banked
  // by the camera's own column as the ground is by each sample's, so the view rolls about
  // its centre: the ground straight ahead keeps its row wherever the camera is on the map.
  std::fill(HeightMap.Base(), HeightMap.Base() + 65536, 60);
  Draw(30, 30, 0);
  const int ahead = ColumnTop[162];
  for (const int x : {10, 30, 200}) {
    for (const float bank : {-5.0f, -3.0f, 3.0f, 5.0f}) {
      Bank = bank;
      Draw(static_cast<std::uint8_t>(x), 30, 0);
      EXPECT_NEAR(ColumnTop[162], ahead, 2) << "column " << x << ", bank " << bank;
      if (bank < 0) {
        EXPECT_LT(ColumnTop[20], ColumnTop[300]) << "column " << x << ", bank " << bank;
      } else {
        EXPECT_GT(ColumnTop[20], ColumnTop[300]) << "column " << x << ", bank " << bank;
      }
    }
  }
}

}  // namespace
