// Scene C on the virtual clock: its drawing steps on small fixtures, and one whole run of
// the scene per module with its phases at their music positions, over a screen and palette
// of the kind the opening scene leaves.
#include "scenes/lit_logos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "gfx/vga.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "scenes/random.h"
#include "scenes/scenes.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

namespace {

using Frame = std::vector<std::uint8_t>;

// The hue of the test picture at a pixel: diagonal bands crossed by rings.
std::uint8_t TestHue(int x, int y) {
  const int dx = x - 160, dy = y - 100;
  const int ring = static_cast<int>(std::sqrt(double(dx * dx + dy * dy))) / 11;
  return static_cast<std::uint8_t>(((x + 2 * y) / 37 + ring) % 16);
}

// What the opening scene leaves: ScreenBuffer holding the hue map and its wrap tail, the
// 16 x 16 colour ramps in WorkPalette and the DAC, mode 13h.
void PrepareOpeningScreen() {
  BuildRowOffsets();
  ScreenBuffer = GetBlock(ScreenBufferRequest);
  for (int o = 0; o < 64000; ++o) ScreenBuffer[o] = TestHue(o % 320, o / 320);
  for (int k = 0; k < 1536; ++k) ScreenBuffer[64000 + k] = ScreenBuffer[k];
  static const std::uint8_t base[16][3] = {{63, 20, 10}, {63, 50, 20}, {60, 63, 20}, {20, 63, 20},
                                           {10, 63, 50}, {10, 50, 63}, {20, 20, 63}, {45, 20, 63},
                                           {63, 20, 55}, {63, 40, 40}, {40, 63, 40}, {40, 40, 63},
                                           {63, 63, 40}, {40, 63, 63}, {63, 40, 63}, {50, 50, 50}};
  for (int h = 0; h < 16; ++h) {
    for (int s = 0; s < 16; ++s) {
      for (int c = 0; c < 3; ++c) WorkPalette[3 * (16 * h + s) + c] = base[h][c] * s / 15;
    }
  }
  SetVideoMode(GraphicsMode);
  SetPalette(WorkPalette);
}

std::uint8_t Picture(int offset, int shade) {
  return static_cast<std::uint8_t>(16 * ScreenBuffer[offset] + shade);
}

std::uint8_t OutlineColour(int x, int y, int shade) {
  return Picture(y * 320 + x, shade);
}

std::uint8_t InsideColour(int x, int y, int shade) {
  return Picture(y * 320 + x + 1285, shade);
}

// The points of a logo, extracted into arrays of the test's own.
struct LogoPoints {
  std::vector<ScreenPoint> Edges, Inside;
  std::vector<Vector16> Normals, Directions;
  std::vector<std::uint8_t> Shades;
};

LogoPoints ExtractInto(const std::uint8_t* bitmap, std::int16_t lightX, std::int16_t lightY) {
  LogoPoints p;
  p.Edges.resize(64000);
  p.Inside.resize(64000);
  p.Normals.resize(64000);
  p.Directions.resize(64000);
  p.Shades.resize(64000);
  std::vector<std::uint8_t> frame(64000);
  EdgePos = p.Edges.data();
  EdgeNormal = p.Normals.data();
  EdgeLightDir = p.Directions.data();
  EdgeShade = p.Shades.data();
  InteriorPos = p.Inside.data();
  DecodeBitmap(bitmap, frame.data());
  ExtractOutline(frame.data());
  LightX = lightX;
  LightY = lightY;
  LogoShift = 0;
  ComputeLightDirections();
  ComputeEdgeShades();
  p.Edges.resize(EdgeCount);
  p.Inside.resize(InteriorCount);
  p.Shades.resize(EdgeCount);
  EdgePos = InteriorPos = nullptr;
  EdgeNormal = EdgeLightDir = nullptr;
  EdgeShade = nullptr;
  return p;
}

// --- The drawing steps, each on a machine of its own with the scene's blocks. ---

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootVirtualMachine(
        [this](const CapturedFrame& f) { shown_.emplace_back(f.Pixels, f.Pixels + 64000); });
    PrepareOpeningScreen();
    TakeBlocks();
    EdgeCount = InteriorCount = 0;
    PrevDiscX = PrevDiscY = 0;
    LogoShift = 0;
    // The backdrop on the screen and in the working frame.
    for (int o = 0; o < 64000; ++o) VideoMemory[o] = WorkFrame[o] = Picture(o, 5);
    std::copy(VideoMemory.Base(), VideoMemory.Base() + SavedStripSize, SavedStrip);
    backdrop_.assign(VideoMemory.Base(), VideoMemory.Base() + 64000);
  }
  void TearDown() override { platform::Shutdown(); }

  // A logo of single set pixels, decoded and split by the scene's own routines.
  void UseLogoOfPixels(std::vector<std::pair<int, int>> pixels) {
    std::vector<std::uint8_t> bitmap(LogoBitmapBytes, 0);
    for (auto [x, y] : pixels) bitmap[y * 40 + x / 8] |= static_cast<std::uint8_t>(1 << (x % 8));
    DecodeBitmap(bitmap.data(), WorkFrame.Base());
    ExtractOutline(WorkFrame.Base());
    for (int o = 0; o < 64000; ++o) WorkFrame[o] = backdrop_[o];
  }

  Frame Screen() const { return Frame(VideoMemory.Base(), VideoMemory.Base() + 64000); }

  Frame backdrop_;
  std::vector<Frame> shown_;  // every frame the display showed
};

TEST_F(DrawTest, FirstFrameOfTheSlideDrawsOnlyPointsLeftOfColumn33) {
  // A lone pixel at x 32: at shift 287 its outline columns 31 and 32 land on 318 and 319,
  // column 33 would land on 320 and is not drawn (it would wrap into the next row).
  UseLogoOfPixels({{32, 20}});
  LightX = 160;
  LightY = -150;
  LogoShift = 287;
  DrawLogoFrame(true);
  ComputeLightDirections();
  ComputeEdgeShades();
  Frame expected = backdrop_;
  for (int i = 0; i < EdgeCount; ++i) {
    const int x = EdgePos[i].x + 287, y = EdgePos[i].y;
    if (x < 320) expected[y * 320 + x] = OutlineColour(x, y, std::min(EdgeShade[i] / 4, 15));
  }
  expected[20 * 320 + 319] = InsideColour(319, 20, 8);
  const Frame screen = Screen();
  for (int o = 0; o < 64000; ++o) {
    ASSERT_EQ(screen[o], expected[o]) << "pixel " << o % 320 << ", " << o / 320;
  }
  EXPECT_NE(screen[20 * 320 + 318], backdrop_[20 * 320 + 318]);
  // The working strip is the backdrop again for the next frame.
  EXPECT_TRUE(std::equal(SavedStrip, SavedStrip + SavedStripSize, WorkFrame.Base()));
  EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(DrawTest, OutlineShadeIsLimitedTo15AndTheInsideIsNotRedrawn) {
  UseLogoOfPixels({{100, 100}});
  // Three pixels down and right of the diagonal outline point (101, 101).
  LightX = 104;
  LightY = 104;
  DrawLogoFrame(false);
  // The frame shown during the retrace has the outline without the disc.
  ASSERT_EQ(shown_.size(), 1u);
  const Frame& shown = shown_[0];
  int limited = 0;
  for (int i = 0; i < EdgeCount; ++i) {
    const int x = EdgePos[i].x, y = EdgePos[i].y, o = y * 320 + x;
    const int shade = std::min(EdgeShade[i] / 4, 15);
    if (EdgeShade[i] / 4 > 15) ++limited;
    EXPECT_EQ(shown[o], OutlineColour(x, y, shade)) << x << ", " << y;
    EXPECT_EQ(WorkFrame[o], OutlineColour(x, y, shade)) << x << ", " << y;
  }
  EXPECT_EQ(EdgeShade[7], 86);  // (101, 101), the last in row order
  EXPECT_EQ(limited, 1);
  EXPECT_EQ(shown[100 * 320 + 100], backdrop_[100 * 320 + 100]);
  // Then the disc covers them on the screen, not in the working frame.
  EXPECT_EQ(VideoMemory[101 * 320 + 101], 31);
  EXPECT_EQ(PrevDiscX, 88);
  EXPECT_EQ(PrevDiscY, 88);
}

TEST_F(DrawTest, DiscIsDrawnFromItsTablesAndClippedAtTheEdges) {
  struct Case {
    std::int16_t x, y;
  };
  for (const Case c : {Case{160, 100}, Case{0, 60}, Case{-16, 60}, Case{318, 60}, Case{336, 60},
                       Case{200, 3}, Case{200, 198}, Case{200, 216}}) {
    for (int o = 0; o < 64000; ++o) VideoMemory[o] = backdrop_[o];
    LightX = c.x;
    LightY = c.y;
    DrawLightDisc();
    EXPECT_EQ(PrevDiscX, c.x - 16);
    EXPECT_EQ(PrevDiscY, c.y - 16);
    // The disc: 27 rows from 3 to 29 of its cell; each row centred on column 16.
    int drawn = 0, expected = 0;
    for (int r = 0; r < 32; ++r) {
      const int half = DiscRowLength[r] / 2;
      for (int u = 0; u < 32; ++u) {
        const int x = c.x - 16 + u, y = c.y - 16 + r;
        const bool in = DiscRowLength[r] && u >= 16 - half && u <= 16 + half;
        if (in && x >= 0 && x < 320 && y >= 0 && y < 200) ++expected;
      }
    }
    for (int o = 0; o < 64000; ++o) drawn += VideoMemory[o] == 31 && backdrop_[o] != 31;
    EXPECT_EQ(drawn, expected) << c.x << ", " << c.y;
  }
  // Centred on (160, 100): 31 wide, 27 high.
  LightX = 160;
  LightY = 100;
  DrawLightDisc();
  int row100 = 0, column160 = 0;
  for (int x = 0; x < 320; ++x) row100 += VideoMemory[100 * 320 + x] == 31;
  for (int y = 0; y < 200; ++y) column160 += VideoMemory[y * 320 + 160] == 31;
  EXPECT_EQ(row100, 31);
  EXPECT_EQ(column160, 27);
  EXPECT_EQ(VideoMemory[100 * 320 + 145], 31);
  EXPECT_EQ(VideoMemory[100 * 320 + 175], 31);
  EXPECT_EQ(VideoMemory[87 * 320 + 160], 31);
  EXPECT_EQ(VideoMemory[113 * 320 + 160], 31);
}

TEST_F(DrawTest, DiscTestFailingAboveTheScreenDrawsNothingAndKeepsRestoringTheLastCell) {
  PrevDiscX = 100;
  PrevDiscY = 50;
  for (int y = 50; y < 82; ++y) {
    for (int x = 100; x < 132; ++x) VideoMemory[y * 320 + x] = 31;  // the old disc
  }
  LightX = 160;
  for (int frame = 0; frame < 2; ++frame) {
    LightY = -17;
    DrawLogoFrame(false);
    EXPECT_EQ(PrevDiscX, 100);
    EXPECT_EQ(PrevDiscY, 50);
    EXPECT_EQ(Screen(), backdrop_) << "frame " << frame;
  }
  // At -16 the test passes, but every row of the cell is above the screen.
  LightY = -16;
  DrawLogoFrame(false);
  EXPECT_EQ(PrevDiscX, 144);
  EXPECT_EQ(PrevDiscY, -32);
  EXPECT_EQ(Screen(), backdrop_);
}

TEST_F(DrawTest, RestoreDiscAreaCopiesTheCellRowsThatAreOnTheScreen) {
  struct Case {
    std::int16_t y;
    int first, last;  // rows restored
  };
  for (const Case c : {Case{50, 50, 81}, Case{-10, 0, 21}, Case{-32, 0, -1}, Case{-40, 0, -1},
                       Case{190, 190, 199}}) {
    for (int o = 0; o < 64000; ++o) VideoMemory[o] = 0xEE;
    PrevDiscX = 40;
    PrevDiscY = c.y;
    RestoreDiscArea();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool restored = y >= c.first && y <= c.last && x >= 40 && x < 72;
        ASSERT_EQ(VideoMemory[y * 320 + x], restored ? backdrop_[y * 320 + x] : 0xEE)
            << "cell row " << c.y << ": pixel " << x << ", " << y;
      }
    }
  }
}

TEST_F(DrawTest, FadeGoesFromASilhouetteToTheLitOutlineIn21Frames) {
  const int shades[] = {60, 255, 3, 64};
  for (int i = 0; i < 4; ++i) {
    EdgePos[i] = {static_cast<std::int16_t>(50 + 10 * i), 80};
    EdgeShade[i] = static_cast<std::uint8_t>(shades[i]);
  }
  EdgeCount = 4;
  InteriorPos[0] = {200, 199};  // takes its hue from the wrap tail
  InteriorCount = 1;
  FadeInLogo();
  shown_.push_back(Screen());  // what the next frame shows
  ASSERT_EQ(shown_.size(), 22u);
  for (int step = 0; step < 21; ++step) {
    const Frame& f = shown_[step + 1];  // each step shows in the frame after its retrace
    const int level = step < 5 ? 4 - step : step - 5;
    for (int i = 0; i < 4; ++i) {
      const int shade = step < 5 ? level : std::min((shades[i] / 4 * level) >> 4, 15);
      EXPECT_EQ(f[80 * 320 + 50 + 10 * i], OutlineColour(50 + 10 * i, 80, shade))
          << "step " << step << " point " << i;
    }
    EXPECT_EQ(f[199 * 320 + 200], InsideColour(200, 199, step < 5 ? level : level / 2))
        << "step " << step;
  }
  // 60 ends as 14, 255 as 15 (limited), 3 as 0, 64 as 15; the inside at 7, in the hue of
  // the picture's fourth row.
  const Frame& last = shown_.back();
  EXPECT_EQ(last[80 * 320 + 50], OutlineColour(50, 80, 14));
  EXPECT_EQ(last[80 * 320 + 60], OutlineColour(60, 80, 15));
  EXPECT_EQ(last[80 * 320 + 70], OutlineColour(70, 80, 0));
  EXPECT_EQ(last[80 * 320 + 80], OutlineColour(80, 80, 15));
  EXPECT_EQ(last[199 * 320 + 200], Picture(3 * 320 + 205, 7));
}

TEST(LitLogos, LightPathHas213PositionsAndSettlesAtTheCentre) {
  EXPECT_EQ(std::size(LightPath), 213u);
  struct Entry {
    int n, x, y;
  };
  for (const Entry e : {Entry{0, 268, -88}, Entry{4, 176, -149}, Entry{12, 160, 100},
                        Entry{49, 35, -25}, Entry{98, 91, 80}, Entry{144, 137, 98},
                        Entry{199, 150, 100}, Entry{211, 159, 100}, Entry{212, 160, 100}}) {
    EXPECT_EQ(LightPath[e.n].x, e.x) << e.n;
    EXPECT_EQ(LightPath[e.n].y, e.y) << e.n;
  }
  // The disc's cell stays within columns 19-300 and above row 116.
  for (const ScreenPoint& p : LightPath) {
    EXPECT_GE(p.x - 16, 19);
    EXPECT_LE(p.x + 15, 300);
    EXPECT_LE(p.y + 15, 115);
  }
}

TEST(LitLogos, MissingBlockEndsTheProgramWithExitCode0AndDrawsNothing) {
  // Heaps too small for the first, the fourth and the last of the seven blocks.
  for (std::uint32_t heap : {1000u, 100000u, 148496u}) {
    platform::MachineConfig config;
    config.HeapSize = heap;
    platform::Boot(std::move(config));
    BuildRowOffsets();
    SetVideoMode(GraphicsMode);
    VideoMemory[12345] = 77;
    int exitCode = -1;
    try {
      RunLitLogos();
    } catch (const platform::ProgramEnd& end) {
      exitCode = end.ExitCode;
    }
    EXPECT_EQ(exitCode, 0) << heap;
    EXPECT_EQ(VideoMemory[12345], 77) << heap;
    EXPECT_EQ(platform::FrameNumber(), 0u) << heap;
    platform::Shutdown();
  }
}

// --- The whole scene on the virtual clock. ---

// What the display showed in one frame, and the scene's light and shift at that moment
// (the values of the frame the scene is preparing while it waits for the retrace).
struct FrameRecord {
  platform::MusicPositionRecord Position;
  std::int16_t LightX, LightY, LogoShift;
  std::uint64_t StripHash, RestHash;  // rows 0-39 and rows 40-199
  int DiscPixels;                     // colour 31 in rows 40-199
};

struct SceneRun {
  std::vector<FrameRecord> Frames;  // Frames[k] is frame k (Frames[0] is never shown)
  std::map<std::uint64_t, Frame> Kept;
  std::uint64_t Phase1 = 0, Phase2 = 0, Phase4 = 0, Phase5 = 0;  // frames of the conditions
  Frame Last;                                                    // the screen at the end
  std::uint32_t HeapBefore = 0, HeapAfter = 0, HeapPeak = 0;
  std::int16_t DiscX = 0, DiscY = 0;
};

std::uint64_t Hash(const std::uint8_t* bytes, size_t count) {
  std::uint64_t h = 1469598103934665603u;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 1099511628211u;
  return h;
}

// Runs the scene from the start of the music: with a test module over the test picture,
// or (`module` empty) with the show's module after the two scenes before it, as in the show.
SceneRun RunWholeScene(const std::string& module) {
  SceneRun run;
  Frame previous(64000, 0);
  std::vector<std::uint64_t> keep;
  auto keepAround = [&](std::uint64_t at, std::initializer_list<int> offsets) {
    for (int d : offsets) keep.push_back(at + d);
  };
  run.Frames.push_back({});
  BootVirtualMachine([&](const CapturedFrame& f) {
    const auto& p = f.Position;
    const std::uint64_t n = f.Number;
    if (!run.Phase1 && p.NextOrder >= 9) {
      run.Phase1 = n;
      keepAround(n, {0, 1, 70, 141, 142});
    }
    if (!run.Phase2 && p.NextOrder >= 11 && p.Row >= 32) {
      run.Phase2 = n;
      keepAround(n, {234, 235, 236});
    }
    if (!run.Phase4 && p.NextOrder >= 14) {
      run.Phase4 = n;
      run.Kept[n - 1] = previous;
      keepAround(n, {0, 1, 5, 6, 20, 21, 22});
    }
    if (run.Phase4 && run.Phase4 != n && !run.Phase5 && p.Row >= 48) {
      run.Phase5 = n;
      run.Kept[n - 1] = previous;
      keepAround(n, {0, 1, 5, 6, 20, 21, 22});
    }
    int disc = 0;
    for (int o = 40 * 320; o < 64000; ++o) disc += f.Pixels[o] == 31;
    run.Frames.push_back({p, LightX, LightY, LogoShift, Hash(f.Pixels, 12800),
                          Hash(f.Pixels + 12800, 64000 - 12800), disc});
    EXPECT_EQ(n, run.Frames.size() - 1);
    if (std::find(keep.begin(), keep.end(), n) != keep.end()) {
      run.Kept[n].assign(f.Pixels, f.Pixels + 64000);
    }
    previous.assign(f.Pixels, f.Pixels + 64000);
  });
  PrevDiscX = PrevDiscY = 0;  // as at program start
  RandomSeed = 0;
  if (module.empty()) {
    StartShowMusic();
    BuildRowOffsets();
    RunPictureReveal();
    RunGlassCubes();
  } else {
    platform::GusReset();
    platform::GusLoadModule(module);
    platform::GusStartPlay();
    PrepareOpeningScreen();
  }
  const std::uint32_t heapBefore = platform::HeapInUse();
  RunLitLogos();
  run.Last.assign(VideoMemory.Base(), VideoMemory.Base() + 64000);
  run.HeapAfter = platform::HeapInUse();
  run.HeapPeak = platform::HeapPeak();
  run.HeapBefore = heapBefore;
  run.DiscX = PrevDiscX;
  run.DiscY = PrevDiscY;
  return run;
}

// Every point of a fading logo in the frame that shows fade step `step` (0-20).
void ExpectFadeStep(const Frame& f, const LogoPoints& logo, int step, const char* what) {
  const int level = step < 5 ? 4 - step : step - 5;
  int wrong = 0;
  for (size_t i = 0; i < logo.Edges.size(); ++i) {
    const int x = logo.Edges[i].x, y = logo.Edges[i].y;
    const int shade = step < 5 ? level : std::min((logo.Shades[i] / 4 * level) >> 4, 15);
    wrong += f[y * 320 + x] != OutlineColour(x, y, shade);
  }
  for (const ScreenPoint& p : logo.Inside) {
    wrong += f[p.y * 320 + p.x] != InsideColour(p.x, p.y, step < 5 ? level : level / 2);
  }
  EXPECT_EQ(wrong, 0) << what << ", fade step " << step;
}

void SavePng(const std::string& name, const Frame& pixels) {
  std::filesystem::create_directories(INTRO_ARTIFACT_DIR);
  const std::string path = std::string(INTRO_ARTIFACT_DIR) + "/" + name;
  EXPECT_TRUE(SaveFramePng(path.c_str(), pixels.data(), WorkPalette.data())) << path;
}

void CheckWholeScene(const SceneRun& run, const std::string& tag) {
  const std::uint64_t f1 = run.Phase1, f2 = run.Phase2, f4 = run.Phase4, f5 = run.Phase5;
  ASSERT_TRUE(f1 && f2 && f4 && f5);
  ASSERT_LT(f1 + 141, f2);
  ASSERT_LT(f2 + 235, f4);
  ASSERT_LT(f4 + 21, f5);
  // The scene returns right after drawing its last step, which shows in the next frame.
  ASSERT_EQ(run.Frames.size(), f5 + 21);
  auto shown = [&](std::uint64_t k) -> const Frame& {
    return k == f5 + 21 ? run.Last : run.Kept.at(k);
  };
  std::printf(
      "%s: phase 1 starts showing at frame %llu, phase 2 at %llu, phase 3 at %llu, "
      "phase 4 at %llu, phase 5 at %llu; the scene's last frame is %llu\n",
      tag.c_str(), (unsigned long long)f1 + 1, (unsigned long long)f2 + 1,
      (unsigned long long)f2 + 23, (unsigned long long)f4 + 1, (unsigned long long)f5 + 1,
      (unsigned long long)f5 + 21);
  const auto& F = run.Frames;

  // Phase 1: the first frame is prepared at once, shows in the next frame, and the banner
  // slides for 141 frames. Nothing below the strip changes.
  EXPECT_EQ(F[f1 - 1].LogoShift, 0);
  for (int j = 0; j <= 140; ++j) ASSERT_EQ(F[f1 + j].LogoShift, 287 - 2 * j) << "frame " << j;
  EXPECT_EQ(F[f1 + 141].LogoShift, 7);
  EXPECT_EQ(F[f1].StripHash, F[f1 - 1].StripHash);
  for (int j = 1; j <= 141; ++j) {
    EXPECT_NE(F[f1 + j].StripHash, F[f1 + j - 1].StripHash) << "slide frame " << j;
    EXPECT_EQ(F[f1 + j].RestHash, F[f1].RestHash) << "slide frame " << j;
  }
  EXPECT_EQ(F[f1 + 142].StripHash, F[f1 + 141].StripHash);
  // Its first frame changes only columns that bitmap x below 33 lands on.
  const Frame& before = run.Kept.at(f1);
  const Frame& first = run.Kept.at(f1 + 1);
  int changed = 0;
  for (int o = 0; o < 64000; ++o) {
    if (first[o] == before[o]) continue;
    ++changed;
    EXPECT_GE(o % 320, 287) << "pixel " << o % 320 << ", " << o / 320;
    EXPECT_LT(o / 320, 40);
  }
  EXPECT_GT(changed, 0);

  // Phase 2: the sweep above the screen, 22 frames, no disc.
  const int sweep[22] = {140, 180, 220, 259, 296, 331, 364, 393, 419, 440, 458,
                         470, 477, 480, 477, 470, 458, 440, 419, 393, 364, 331};
  EXPECT_EQ(F[f2 - 1].LightX, 160);
  for (int j = 0; j < 22; ++j) {
    EXPECT_EQ(F[f2 + j].LightX, sweep[j]) << "sweep frame " << j;
    EXPECT_EQ(F[f2 + j].LightY, -150) << "sweep frame " << j;
    EXPECT_EQ(F[f2 + j + 1].DiscPixels, 0) << "sweep frame " << j;
  }
  // Phase 3: the descent along the path, 213 frames; then nothing changes until phase 4.
  for (int n = 0; n < LightPathLength; ++n) {
    ASSERT_EQ(F[f2 + 22 + n].LightX, LightPath[n].x) << "descent frame " << n;
    ASSERT_EQ(F[f2 + 22 + n].LightY, LightPath[n].y) << "descent frame " << n;
  }
  EXPECT_NE(F[f2 + 235].StripHash ^ F[f2 + 235].RestHash,
            F[f2 + 234].StripHash ^ F[f2 + 234].RestHash);
  for (std::uint64_t k = f2 + 236; k <= f4; ++k) {
    ASSERT_EQ(F[k].StripHash, F[f2 + 235].StripHash) << k;
    ASSERT_EQ(F[k].RestHash, F[f2 + 235].RestHash) << k;
  }
  // In its last frame the disc, and only the disc, is drawn, centred on (160, 100).
  const Frame& settled = run.Kept.at(f2 + 235);
  EXPECT_EQ(F[f2 + 235].DiscPixels, 665);
  for (int r = 0; r < 32; ++r) {
    for (int u = 0; u < 32; ++u) {
      const bool in = u >= DiscRowStart[r] && u < DiscRowStart[r] + DiscRowLength[r];
      EXPECT_EQ(settled[(84 + r) * 320 + 144 + u] == 31, in) << "disc cell " << u << ", " << r;
    }
  }

  // Phases 4 and 5: each logo fades in over 21 frames from the frame after its condition.
  const LogoPoints centre = ExtractInto(CentreBitmap, 160, 100);
  const LogoPoints side = ExtractInto(SideBitmap, 160, 100);
  struct Fade {
    const char* what;
    std::uint64_t at;
    const LogoPoints& logo;
  };
  for (const Fade& fade : {Fade{"centre", f4, centre}, Fade{"side", f5, side}}) {
    EXPECT_EQ(run.Kept.at(fade.at), run.Kept.at(fade.at - 1)) << fade.what;
    for (int step : {0, 4, 5, 19, 20}) {
      ExpectFadeStep(shown(fade.at + 1 + step), fade.logo, step, fade.what);
    }
  }
  EXPECT_EQ(run.Kept.at(f4 + 22), run.Kept.at(f4 + 21));
  // Both logos end at 15/16 of their lit shade (an EdgeShade of 60 as 14), inside at 7.
  ExpectFadeStep(run.Last, centre, 20, "centre at the end");
  ExpectFadeStep(run.Last, side, 20, "side at the end");
  const auto sixty = std::find(side.Shades.begin(), side.Shades.end(), 60);
  ASSERT_NE(sixty, side.Shades.end());
  const ScreenPoint p = side.Edges[sixty - side.Shades.begin()];
  EXPECT_EQ(run.Last[p.y * 320 + p.x], OutlineColour(p.x, p.y, 14));

  // The scene gives back all it took; the disc was last drawn at the centre.
  EXPECT_EQ(run.HeapBefore, 65536u);
  EXPECT_EQ(run.HeapAfter, 65536u);
  EXPECT_GE(run.HeapPeak, 65536u + 148512u);
  EXPECT_EQ(run.DiscX, 144);
  EXPECT_EQ(run.DiscY, 84);

  SavePng("lit_logos_" + tag + "_slide.png", run.Kept.at(f1 + 70));
  SavePng("lit_logos_" + tag + "_descent_end.png", settled);
  SavePng("lit_logos_" + tag + "_last.png", run.Last);
}

TEST(LitLogosScene, PhasesFollowTheMusicOfATestModule) {
  // Sixteen positions of one pattern at speed 6, tempo 125: a row every 8.4 frames.
  TestModule m;
  m.Orders = std::vector<std::uint8_t>(16, 0);
  const std::string path = WriteTestModule(m);
  const SceneRun run = RunWholeScene(path);
  platform::Shutdown();
  std::remove(path.c_str());
  // The frames of the row ticks: order index 8 row 0, index 10 row 32, index 13 rows 0
  // and 48 (the last falls exactly on a retrace, and the tick comes first).
  EXPECT_EQ(run.Phase1, 4301u);
  EXPECT_EQ(run.Phase2, 5645u);
  EXPECT_EQ(run.Phase4, 6989u);
  EXPECT_EQ(run.Phase5, 7392u);
  CheckWholeScene(run, "test_module");
}

// The logos take the hue of the picture under them, and hue 0 is black at every shade, so a
// logo over hue 0 cannot be seen. Over the show's own picture, as scene A leaves it, hardly
// any point of a logo (the outline at its own pixel, the inside 4 rows down and 5 columns
// right, the banner where it stops) lies on hue 0; each side figure on its own.
TEST(LitLogosScene, HardlyAnyPointOfALogoLiesOnHueZeroOfTheShowsPicture) {
  BootVirtualMachine();
  StartShowMusic();
  BuildRowOffsets();
  RunPictureReveal();
  struct Part {
    const char* what;
    const std::uint8_t* bitmap;
    int shift, fromX, toX;
  };
  const Part parts[] = {{"banner", BannerBitmap, 7, 0, 319},
                        {"centre figure", CentreBitmap, 0, 0, 319},
                        {"left side figure", SideBitmap, 0, 0, 159},
                        {"right side figure", SideBitmap, 0, 160, 319}};
  for (const Part& part : parts) {
    const LogoPoints logo = ExtractInto(part.bitmap, 160, 100);
    int points = 0, black = 0;
    auto count = [&](const ScreenPoint& at, int down) {
      if (at.x < part.fromX || at.x > part.toX) return;
      ++points;
      black +=
          ScreenBuffer[static_cast<std::uint16_t>(RowOffsets[at.y] + at.x + part.shift + down)] ==
          0;
    };
    for (const ScreenPoint& at : logo.Edges) count(at, 0);
    for (const ScreenPoint& at : logo.Inside) count(at, 1285);
    EXPECT_GT(points, 1000) << part.what;
    EXPECT_LE(100 * black, points)
        << part.what << ": " << black << " of " << points << " points on hue 0";
  }
  platform::Shutdown();
}

TEST(LitLogosScene, PhasesFollowTheShowsModuleAfterTheOpeningScenes) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  const SceneRun run = RunWholeScene("");
  platform::Shutdown();
  CheckWholeScene(run, "show");
}

}  // namespace
