// Scene A: the palette ramps, the dithered enlargement, the band steps, and the whole
// scene on the virtual clock with its bands on their music positions.
#include "scenes/picture_reveal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "machine/vga.h"
#include "scenes/random.h"
#include "scenes/scenes.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

namespace {

// The seed after the 64,000 draws of the dither, starting from 0.
constexpr std::uint32_t SeedAfterDither = 4112074240u;

int Hue(int pixel) {
  if (pixel == 16000) return 0;  // the pixel after the last one
  const std::uint8_t b = OpeningPicture[pixel / 2];
  return pixel % 2 == 0 ? b >> 4 : b & 15;
}

// The enlargement, worked out pixel by pixel in storage order from seed 0: picture pixel
// p becomes the 2x2 block at column 2u, row 2v, mixed from p and p + 1.
std::vector<std::uint8_t> ExpectedHueMap() {
  std::vector<std::uint8_t> map(64000);
  RandomSeed = 0;
  for (int p = 0; p < 16000; ++p) {
    const int at = 640 * (p / 160) + 2 * (p % 160);
    for (const int step : {0, 1, 320, 321}) {
      map[at + step] = static_cast<std::uint8_t>(Random(10) < 5 ? Hue(p) : Hue(p + 1));
    }
  }
  return map;
}

int Level(int entry, int c) {
  return WorkPalette[3 * entry + c];
}

TEST(ColourRamps, ShadeSIsTheNearestLevelToSFifteenthsOfTheBase) {
  WorkPalette.fill(0xAA);
  PlaceBaseColours();
  BuildColourRamps();
  for (int h = 0; h < 16; ++h) {
    for (int c = 0; c < 3; ++c) {
      const int base = PictureBaseColours[3 * h + c];
      ASSERT_EQ(Level(16 * h + 15, c), base) << "hue " << h;
      for (int s = 0; s < 15; ++s) {
        // Integer rounding of s * base / 15; no halfway case exists.
        ASSERT_EQ(Level(16 * h + s, c), (2 * s * base + 15) / 30) << "hue " << h << " shade " << s;
        ASSERT_LE(Level(16 * h + s, c), Level(16 * h + s + 1, c));
      }
      ASSERT_EQ(Level(16 * h, c), 0);
    }
  }
}

// Hue 0 is black at every shade, so the picture paints with the other fifteen (the logo
// scene's logos take the hue under them); hue 0 is only what its last pixel is mixed with.
TEST(ColourRamps, PictureUsesFifteenHuesAndABlackHueZero) {
  for (int c = 0; c < 3; ++c) EXPECT_LE(PictureBaseColours[c], 4);
  std::array<int, 16> used{};
  for (int p = 0; p < 16000; ++p) ++used[Hue(p)];
  for (int h = 1; h < 16; ++h) EXPECT_GT(used[h], 0) << "hue " << h << " unused";
}

TEST(DitherBlock, FillsTheFourPixelsInOrderOneDrawEach) {
  for (std::uint32_t seed : {0u, 12345u, 0xDEADBEEFu}) {
    RandomSeed = seed;
    std::array<bool, 4> takesFirst;
    for (bool& t : takesFirst) t = Random(10) < 5;
    const std::uint32_t after = RandomSeed;
    RandomSeed = seed;
    DitherBlock(1000, 3, 9);
    EXPECT_EQ(RandomSeed, after);
    const int offsets[] = {1000, 1001, 1320, 1321};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(platform::VideoRam[offsets[i]], takesFirst[i] ? 3 : 9) << "pixel " << i;
    }
  }
}

TEST(DecodePicture, MixesEachPixelWithTheNextInStorageOrder) {
  const std::vector<std::uint8_t> expected = ExpectedHueMap();
  RandomSeed = 0;
  DecodePicture();
  EXPECT_EQ(RandomSeed, SeedAfterDither);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(platform::VideoRam[i], expected[i]) << "offset " << i;
  // Columns 318-319 take the first pixel of the next row; the last block takes hue 0.
  auto blockHues = [](int at) {
    std::vector<int> hues;
    for (const int step : {0, 1, 320, 321}) hues.push_back(platform::VideoRam[at + step]);
    return hues;
  };
  int rowEndsMixed = 0;
  for (int v = 0; v < 99; ++v) {
    for (int h : blockHues(640 * v + 318)) {
      ASSERT_TRUE(h == Hue(160 * v + 159) || h == Hue(160 * v + 160)) << "row " << v;
      rowEndsMixed += Hue(160 * v + 159) != Hue(160 * v + 160) && h == Hue(160 * v + 160);
    }
  }
  EXPECT_GT(rowEndsMixed, 0);
  for (int h : blockHues(640 * 99 + 318)) EXPECT_TRUE(h == Hue(15999) || h == 0);
}

class RevealBandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootVirtualMachine();
    SetVideoMode(GraphicsMode);
    ScreenBuffer = GetBlock(ScreenBufferRequest);
    for (int i = 0; i < 65536; ++i) ScreenBuffer[i] = static_cast<std::uint8_t>(i * 7 % 16);
    PlaceBaseColours();
    BuildColourRamps();
    SetPalette(WorkPalette);
  }
  void TearDown() override {
    FreeBlock(ScreenBuffer, ScreenBufferRequest);
    platform::Shutdown();
  }
};

TEST_F(RevealBandTest, WritesTheBandsHuesAtTheShadeAfterTheNextRetrace) {
  for (const std::uint8_t shade : {0, 5, 15}) {
    FastFill(VideoMemory.Base(), 64000, 0xEE);
    const std::uint64_t frame = platform::FrameNumber();
    RevealBand(16000, 16000, shade);
    EXPECT_EQ(platform::FrameNumber(), frame + 1);
    const std::uint8_t* dac = platform::DacLevels();
    for (int i = 0; i < 64000; ++i) {
      if (i < 16000 || i >= 32000) {
        ASSERT_EQ(platform::VideoRam[i], 0xEE) << "outside the band at " << i;
        continue;
      }
      const int h = ScreenBuffer[i];
      ASSERT_EQ(platform::VideoRam[i], 16 * h + shade) << "offset " << i;
      for (int c = 0; c < 3; ++c) {
        const int shown = dac[3 * platform::VideoRam[i] + c];
        if (shade == 0) {
          ASSERT_EQ(shown, 0);
        } else if (shade == 15) {
          ASSERT_EQ(shown, PictureBaseColours[3 * h + c]);
        }
      }
    }
  }
}

// What the capture of one whole scene saw.
struct RevealRun {
  std::vector<platform::MusicPositionRecord> Positions;  // by frame number
  std::array<std::uint64_t, 4> FirstShown{}, LastChanged{};
  std::vector<std::uint8_t> LastPixels, LastDac;
  std::vector<std::uint8_t> HueMap;
};

RevealRun RunScene(const std::string& module) {
  RevealRun run;
  std::vector<std::uint8_t> previous(64000, 0);
  BootVirtualMachine([&](const CapturedFrame& f) {
    if (run.Positions.size() <= f.Number) run.Positions.resize(f.Number + 1);
    run.Positions[f.Number] = f.Position;
    for (int b = 0; b < 4; ++b) {
      const std::uint8_t* band = f.Pixels + 16000 * b;
      if (!run.FirstShown[b] && std::any_of(band, band + 16000, [](auto p) { return p != 0; }))
        run.FirstShown[b] = f.Number;
      if (!std::equal(band, band + 16000, previous.data() + 16000 * b))
        run.LastChanged[b] = f.Number;
    }
    previous.assign(f.Pixels, f.Pixels + 64000);
    run.LastPixels = previous;
    run.LastDac.assign(f.Dac, f.Dac + 768);
  });
  platform::GusReset();
  platform::GusLoadModule(module);
  EXPECT_TRUE(platform::ModuleLoaded) << module;
  platform::GusStartPlay();
  RandomSeed = 0;
  BuildRowOffsets();
  RunPictureReveal();
  EXPECT_EQ(RandomSeed, SeedAfterDither);
  // Let the last step reach the screen.
  WaitRetrace();
  WaitRetrace();
  run.HueMap.assign(ScreenBuffer.Base(), ScreenBuffer.Base() + 65536);
  FreeBlock(ScreenBuffer, ScreenBufferRequest);
  platform::Shutdown();
  return run;
}

// The first frame from `from` on whose position the band's waits hold.
std::uint64_t FrameReached(const RevealRun& run, int band, std::uint64_t from) {
  for (std::uint64_t f = from; f < run.Positions.size(); ++f) {
    const auto& p = run.Positions[f];
    const bool holds = band == 0   ? p.Order >= 1 && p.Row >= 12
                       : band == 2 ? p.Order >= 2 && p.Row >= 12
                                   : p.Row >= 44;
    if (holds) return f;
  }
  return 0;
}

// Each band's first step is drawn after the first retrace whose frame shows the position
// reached, so it is on screen from the frame after; the bands run one after another.
void ExpectBandsOnTheirPositions(const RevealRun& run, const char* label) {
  std::uint64_t bandEnd = 1;
  for (int b = 0; b < 4; ++b) {
    const std::uint64_t reached = FrameReached(run, b, bandEnd);
    ASSERT_NE(reached, 0u) << label << " band " << b + 1;
    EXPECT_EQ(run.FirstShown[b], reached + 1) << label << " band " << b + 1;
    // 81 steps, one a frame; the shades of the last nine steps are all 5.
    EXPECT_EQ(run.LastChanged[b], run.FirstShown[b] + 72) << label << " band " << b + 1;
    bandEnd = run.FirstShown[b] + 80;
    std::printf("%s: band %d reached at frame %llu (order %u row %u), first shown %llu\n", label,
                b + 1, static_cast<unsigned long long>(reached), run.Positions[reached].Order,
                run.Positions[reached].Row, static_cast<unsigned long long>(run.FirstShown[b]));
  }
}

void ExpectPictureAtShadeFive(const RevealRun& run) {
  for (int i = 0; i < 64000; ++i) {
    ASSERT_LT(run.HueMap[i], 16) << "offset " << i;
    ASSERT_EQ(run.LastPixels[i], 16 * run.HueMap[i] + 5) << "offset " << i;
  }
  for (int k = 0; k < 1536; ++k) ASSERT_EQ(run.HueMap[64000 + k], run.HueMap[k]) << "tail " << k;
  EXPECT_TRUE(std::equal(run.LastDac.begin(), run.LastDac.end(), WorkPalette.begin()));
}

TEST(RunPictureReveal, BandsStartOnTheShowsMusicAndEndAtShadeFive) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  const RevealRun run = RunScene(INTRO_MODULE_PATH);
  ExpectBandsOnTheirPositions(run, "show module");
  ExpectPictureAtShadeFive(run);
  const std::vector<std::uint8_t> expected = ExpectedHueMap();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), run.HueMap.begin()));

  // The docs' pictures: the enlarged picture at full brightness, and the scene's last frame.
  const std::string docs = INTRO_ARTIFACT_DIR;
  std::filesystem::create_directories(docs);
  std::vector<std::uint8_t> bright(64000);
  for (int i = 0; i < 64000; ++i) bright[i] = static_cast<std::uint8_t>(16 * run.HueMap[i] + 15);
  EXPECT_TRUE(
      SaveFramePng((docs + "/opening_picture.png").c_str(), bright.data(), run.LastDac.data()));
  EXPECT_TRUE(SaveFramePng((docs + "/picture_reveal_last_frame.png").c_str(), run.LastPixels.data(),
                           run.LastDac.data()));
}

TEST(RunPictureReveal, ABandWhoseRowHasPassedStartsAtOnce) {
  // At speed 1 and tempo 90 a band's 81 frames span about 42 rows: band 1 ends past row
  // 44 of the same pattern, and band 2 must follow without waiting for the next one.
  TestModule fast;
  fast.Orders = {0, 0, 0, 0, 0};
  fast.Cells = {{0, 0, 1, 0xF, 0x01}, {0, 0, 2, 0xF, 90}};
  const std::string path = WriteTestModule(fast);
  const RevealRun run = RunScene(path);
  std::filesystem::remove(path);
  ExpectBandsOnTheirPositions(run, "fast module");
  const auto& band1End = run.Positions[run.FirstShown[0] + 80];
  EXPECT_EQ(band1End.Order, 1);
  EXPECT_GE(band1End.Row, 44);
  EXPECT_EQ(run.FirstShown[1], run.FirstShown[0] + 81);
  ExpectPictureAtShadeFive(run);
}

}  // namespace
