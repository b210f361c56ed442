// Scene F: its tables and colour scale, one frame of the field, the palette step, and the
// whole scene on the virtual clock from where scene E ends, with every flash step, fade
// and bar on its frame.
#include "scenes/ripple_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "machine/vga.h"
#include "png_io.h"
#include "scenes/scenes.h"
#include "sync/position.h"
#include "tests/support/harness.h"

namespace {

using platform::VideoRam;

TEST(RippleTables, WaveAndGlowCurvesHaveTheirShape) {
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(WaveTable[i], WaveTable[i % 64]) << i;
    EXPECT_NEAR(WaveTable[i], 32 * std::sin(2 * M_PI * i / 64), 0.5) << i;
  }
  for (int i : {15, 16, 17}) EXPECT_EQ(WaveTable[i], 32);
  for (int i : {47, 48, 49}) EXPECT_EQ(WaveTable[i], -32);
  EXPECT_EQ(GlowCurve[0], 1);
  EXPECT_EQ(GlowCurve[64], 32);
  EXPECT_EQ(GlowCurve[128], 63);
  EXPECT_EQ(GlowCurve[192], 31);
  EXPECT_EQ(GlowCurve[255], 1);
  for (int i = 1; i < 256; ++i) {
    if (i == 64 || i == 192) continue;
    EXPECT_EQ(GlowCurve[i], static_cast<int>(1 + 62 * std::pow(std::sin(M_PI * i / 256), 2)));
    if (i <= 128) {
      EXPECT_GE(GlowCurve[i], GlowCurve[i - 1]) << i;
    }
  }
}

TEST(RippleColours, RiseToAPaleBluePeakAndFallToBlackSmoothly) {
  auto entry = [](int i) {
    return std::array<int, 3>{RippleColours[3 * i], RippleColours[3 * i + 1],
                              RippleColours[3 * i + 2]};
  };
  EXPECT_EQ(entry(0), (std::array<int, 3>{1, 0, 0}));
  EXPECT_EQ(entry(135), (std::array<int, 3>{30, 38, 56}));
  EXPECT_EQ(entry(136), (std::array<int, 3>{30, 38, 56}));
  for (int i : {252, 253, 254}) EXPECT_EQ(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
  EXPECT_EQ(entry(255), (std::array<int, 3>{0, 0, 63}));
  for (int i = 1; i < 255; ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(entry(i)[c] - entry(i - 1)[c]), 2) << i;
  }
}

class RippleFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootVirtualMachine();
    SetVideoMode(GraphicsMode);
    BuildRowOffsets();
    DistanceMap = GetBlock(RippleBlockSize);
    FastMove(WaveTable.data(), DistanceMap.At(WaveTableOffset), 256);
    FillDistanceMap();
  }
  void TearDown() override {
    FreeBlock(DistanceMap, RippleBlockSize);
    platform::Shutdown();
  }
};

TEST_F(RippleFrameTest, DrawsTheFieldIntoColumns32To287AfterARetrace) {
  EXPECT_EQ(DistanceMap[100 * 320 + 128], 0);
  EXPECT_EQ(DistanceMap[0], 162);
  EXPECT_EQ(DistanceMap[199 * 320 + 255], 161);
  std::fill(VideoRam, VideoRam + 64000, 0xEE);
  WavePhase = 0;
  const std::uint64_t frame = platform::FrameNumber();
  DrawRippleFrame();
  EXPECT_EQ(platform::FrameNumber(), frame + 1);
  EXPECT_EQ(WavePhase, 255);
  EXPECT_EQ(VideoRam[100 * 320 + 160], 114);  // 0 + 64 + 50
  EXPECT_EQ(VideoRam[0 * 320 + 32], 250);     // wave of distance 162 is -6
  for (int y = 0; y < 200; ++y) {
    for (int x : {0, 31, 288, 319}) ASSERT_EQ(VideoRam[320 * y + x], 0xEE) << x << "," << y;
  }
  // The next frame moves each wave value one unit of distance outwards.
  DrawRippleFrame();
  EXPECT_EQ(WavePhase, 254);
  for (int y = 0; y < 200; y += 7) {
    for (int x = 0; x < 256; x += 3) {
      const int d = DistanceMap[320 * y + x];
      const int expected = (WaveTable[(d + 255) & 255] + x / 2 + y / 2) & 255;
      ASSERT_EQ(VideoRam[320 * y + 32 + x], expected) << x << "," << y;
    }
  }
}

TEST_F(RippleFrameTest, EveryPixelFollowsItsOwnDistanceWhetherOrNotTheMapIsMirrored) {
  // Rows y and 200 - y, and columns 128 - t and 128 + t, of the filled map hold the same
  // distances; a map changed in one place, or not mirrored at all, is drawn from its own.
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"as filled", [] {}},
      {"a left-half pixel of row 50", [] { DistanceMap[50 * 320 + 40] = 7; }},
      {"a pixel of row 150 only", [] { DistanceMap[150 * 320 + 200] = 3; }},
      {"column 0 and column 128",
       [] {
         DistanceMap[20 * 320 + 0] = 1;
         DistanceMap[20 * 320 + 128] = 2;
       }},
      {"no mirror anywhere",
       [] {
         for (int y = 0; y < 200; ++y) {
           for (int x = 0; x < 256; ++x) {
             DistanceMap[320 * y + x] = static_cast<std::uint8_t>((x * 7 + y * 13 + x * y) & 255);
           }
         }
       }},
  };
  for (const Case& c : cases) {
    FillDistanceMap();
    c.change();
    WavePhase = 9;
    DrawRippleFrame();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 256; ++x) {
        const int d = DistanceMap[320 * y + x];
        const int expected = (WaveTable[(d + 9) & 255] + x / 2 + y / 2) & 255;
        ASSERT_EQ(VideoRam[320 * y + 32 + x], expected) << c.name << ": " << x << "," << y;
      }
    }
  }
}

TEST_F(RippleFrameTest, StepPaletteTowardMovesOneLevelAndConvergesIn64Calls) {
  Palette current, target;
  for (int i = 0; i < 768; ++i) {
    current[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 63 : i % 64);
    target[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 63 : i % 3 == 1 ? 0 : i % 64);
  }
  const Palette start = current;
  StepPaletteToward(current, target);
  Palette dac;
  GetPalette(dac);
  EXPECT_EQ(dac, current);
  for (int i = 0; i < 768; ++i) {
    const int expected = start[i] + (target[i] > start[i]) - (target[i] < start[i]);
    ASSERT_EQ(current[i], expected) << i;
  }
  for (int call = 1; call < 62; ++call) StepPaletteToward(current, target);
  EXPECT_NE(current, target);  // 0 to 63 takes 63 calls
  StepPaletteToward(current, target);
  EXPECT_EQ(current, target);
  StepPaletteToward(current, target);
  EXPECT_EQ(current, target);
}

// What the capture of the whole scene saw, frame by frame.
struct Shown {
  std::uint64_t Number;
  platform::MusicPositionRecord Position;
  Palette Dac;
  bool FieldDrawn;
};

Palette Darkened(const Palette& p, int steps) {
  Palette d = p;
  for (auto& level : d) level = static_cast<std::uint8_t>(std::max(0, level - 8 * steps));
  return d;
}

Palette GlowScale(int greenDivisor, int blueDivisor) {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = GlowCurve[i];
    p[3 * i + 1] = static_cast<std::uint8_t>(GlowCurve[i] / greenDivisor);
    p[3 * i + 2] = static_cast<std::uint8_t>(blueDivisor ? GlowCurve[i] / blueDivisor : 0);
  }
  return p;
}

class RippleSceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(INTRO_MODULE_PATH)) return;
    BootVirtualMachine([](const CapturedFrame& f) {
      const bool drawn = std::any_of(f.Pixels + 32, f.Pixels + 288, [](auto p) { return p; });
      Palette dac;
      std::copy(f.Dac, f.Dac + 768, dac.begin());
      Frames.push_back({f.Number, f.Position, dac, drawn});
      // The docs' pictures of the field: in its own colours, and in the orange scale.
      const auto& p = f.Position;
      const bool live = p.Order == 24 && p.Row == 20 && dac == ToPalette(RippleColours);
      const bool orange = p.Order == 25 && p.Row == 20 && dac == GlowScale(2, 0);
      const char* name = Snapshots.empty() && live         ? "ripple_field_live.png"
                         : Snapshots.size() == 1 && orange ? "ripple_field_orange.png"
                                                           : nullptr;
      if (name) {
        Snapshots.push_back(name);
        std::filesystem::create_directories(DocsDir());
        SaveFramePng((DocsDir() + name).c_str(), f.Pixels, f.Dac);
      }
    });
    StartShowMusic();
    BuildRowOffsets();
    SetVideoMode(GraphicsMode);
    // Scene F follows scene E, which ends at Order >= 22 and Row >= 60, on a black screen.
    RunMusicUntil(22, 60);
    FastFill(VideoMemory.Base(), 64000, 0);
    RunRippleField();
    End = platform::MusicPosition();
    HeapAfter = platform::HeapInUse();
    std::copy(VideoRam, VideoRam + 64000, FinalPixels.begin());
    WaitRetrace();
    WaitUntil(Pos::Row, 60);
    AtEnding = platform::MusicPosition();
    platform::Shutdown();
  }
  void SetUp() override {
    if (Frames.empty()) GTEST_SKIP() << "no module yet";
  }

  static std::string DocsDir() { return std::string(INTRO_ARTIFACT_DIR) + "/"; }
  static Palette ToPalette(const std::uint8_t* levels) {
    Palette p;
    std::copy(levels, levels + 768, p.begin());
    return p;
  }
  // The first captured frame from `from` on whose position `holds` is true.
  template <class Test>
  static size_t FirstWhere(size_t from, Test holds) {
    for (size_t i = from; i < Frames.size(); ++i) {
      if (holds(Frames[i])) return i;
    }
    ADD_FAILURE() << "never reached after frame " << from;
    return Frames.size() - 1;
  }
  static size_t FirstShowing(size_t from, const Palette& p) {
    return FirstWhere(from, [&](const Shown& s) { return s.Dac == p; });
  }

  static inline std::vector<Shown> Frames;
  static inline std::vector<std::string> Snapshots;
  static inline platform::MusicPositionRecord End, AtEnding;
  static inline std::uint32_t HeapAfter = 0;
  static inline std::array<std::uint8_t, 64000> FinalPixels;
};

// The flashes use rows 0, 2, ... 62 of position 23. Each step shows its palette from the
// frame after the first retrace at which its row is reached; the first one waits one frame
// more, for its still frame to be drawn. The last step's palette is replaced at once by the
// fade-in's first, which is what that frame shows.
TEST_F(RippleSceneTest, FlashStepsLandOnTheirRows) {
  const Palette live = ToPalette(RippleColours), violet = GlowScale(4, 2);
  size_t from = FirstWhere(0, [](const Shown& s) { return s.Position.Order >= 23; });
  for (int n = 0; n < 32; ++n) {
    const int tick = 2 * n;
    const Palette& base = (n / 8) % 2 == 0 ? live : violet;
    const size_t reached = FirstWhere(from, [&](const Shown& s) { return s.Position.Row >= tick; });
    Palette expected = Darkened(base, n % 8);
    if (n == 31) {
      for (int i = 0; i < 768; ++i) expected[i] = std::min<std::uint8_t>(1, live[i]);
    }
    const size_t shown = FirstShowing(from, expected);
    EXPECT_EQ(Frames[reached].Position.Order, 23) << "step " << n;
    EXPECT_EQ(Frames[reached].Position.Row, tick) << "step " << n;
    EXPECT_EQ(shown, reached + (n == 0 ? 2 : 1)) << "step " << n;
    std::printf("flash step %2d (row %2d): reached at frame %llu (order %u row %u), shown %llu\n",
                n, tick, static_cast<unsigned long long>(Frames[reached].Number),
                Frames[reached].Position.Order, Frames[reached].Position.Row,
                static_cast<unsigned long long>(Frames[shown].Number));
    from = shown;
  }
  EXPECT_EQ(FlashTick, 0);
  EXPECT_EQ(FlashToggle, 1);
}

TEST_F(RippleSceneTest, FadesLastTheirFramesAndHoldUntilTheirPositions) {
  const Palette live = ToPalette(RippleColours), orange = GlowScale(2, 0);
  // Fade-in: levels rise one a frame from black to the field's colours.
  Palette fade{};
  for (auto& level : fade) level = 0;
  std::vector<Palette> fadeIn;
  for (int k = 0; k < 64; ++k) {
    for (int i = 0; i < 768; ++i)
      fade[i] = static_cast<std::uint8_t>(std::min<int>(k + 1, live[i]));
    fadeIn.push_back(fade);
  }
  const size_t start = FirstShowing(0, fadeIn[0]);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(Frames[start + k].Dac, fadeIn[k]) << "fade-in " << k;
  EXPECT_NE(Frames[start + 62].Dac, Frames[start + 61].Dac);

  // Cross-fade to orange, started by the first frame of Order >= 24 and Row >= 48.
  Palette cross = live;
  std::vector<Palette> crossFade;
  for (int k = 0; k < 64; ++k) {
    for (int i = 0; i < 768; ++i) cross[i] += (orange[i] > cross[i]) - (orange[i] < cross[i]);
    crossFade.push_back(cross);
  }
  const size_t hold1 = FirstWhere(
      start + 64, [](const Shown& s) { return s.Position.Order >= 24 && s.Position.Row >= 48; });
  for (size_t f = start + 64; f <= hold1; ++f) ASSERT_EQ(Frames[f].Dac, live) << "hold " << f;
  for (int k = 0; k < 64; ++k) {
    ASSERT_EQ(Frames[hold1 + 1 + k].Dac, crossFade[k]) << "cross-fade " << k;
  }
  EXPECT_EQ(crossFade[63], orange);

  // Brightening, started by the first frame of Order >= 25 and Row >= 48. Its steps load
  // the palette after their frame is drawn, so the first shows one frame later than the
  // cross-fade's did.
  const size_t hold2 = FirstWhere(
      hold1 + 65, [](const Shown& s) { return s.Position.Order >= 25 && s.Position.Row >= 48; });
  for (size_t f = hold1 + 65; f <= hold2 + 1; ++f) ASSERT_EQ(Frames[f].Dac, orange) << "hold " << f;
  Palette bright = orange;
  for (int k = 0; k < 32; ++k) {
    for (int i = 0; i < 256; ++i) {
      if (bright[3 * i] < 62) bright[3 * i] += 2;
      if (bright[3 * i + 1] < 30) bright[3 * i + 1] += 2;
    }
    ASSERT_EQ(Frames[hold2 + 2 + k].Dac, bright) << "brighten " << k;
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE(bright[3 * i], 62);
    EXPECT_GE(bright[3 * i + 1], 30);
    EXPECT_EQ(bright[3 * i + 2], 0);
  }
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(bright[3 * i], 63);
    EXPECT_EQ(bright[3 * i + 1], 30);
  }
  // Saturated levels are left alone: red 63 stays 63 and never passes it.
  EXPECT_EQ(bright[3 * 128], 63);
  std::printf(
      "fade-in frames %llu-%llu; cross-fade from %llu (order %u row %u); brighten "
      "from %llu (order %u row %u)\n",
      static_cast<unsigned long long>(Frames[start].Number),
      static_cast<unsigned long long>(Frames[start + 63].Number),
      static_cast<unsigned long long>(Frames[hold1 + 1].Number), Frames[hold1].Position.Order,
      Frames[hold1].Position.Row, static_cast<unsigned long long>(Frames[hold2 + 2].Number),
      Frames[hold2].Position.Order, Frames[hold2].Position.Row);
}

TEST_F(RippleSceneTest, BarsFadeOnRows8To24AndTheEndingFollows) {
  auto orangeAt = [](int entry, int v) {
    return [entry, v](const Shown& s) {
      return s.Dac[3 * entry] == 2 * v && s.Dac[3 * entry + 1] == v && s.Dac[3 * entry + 2] == 0;
    };
  };
  // Entries 0 and 4 fade one after the other at once, then 3, 2 and 1 on their rows.
  size_t from = FirstWhere(0, orangeAt(0, 31));
  for (const auto& [entry, row] : {std::pair{4, -1}, {3, 8}, {2, 16}, {1, 24}}) {
    const size_t first = FirstWhere(from, orangeAt(entry, 31));
    if (row < 0) {
      EXPECT_EQ(first, from + 32);
    } else {
      const size_t reached =
          FirstWhere(from + 31, [row](const Shown& s) { return s.Position.Row >= row; });
      EXPECT_EQ(first, reached + 1) << "entry " << entry;
      EXPECT_EQ(Frames[reached].Position.Order, 26);
      std::printf("bar %d: row %d reached at frame %llu (order %u row %u), fade from %llu\n", entry,
                  row, static_cast<unsigned long long>(Frames[reached].Number),
                  Frames[reached].Position.Order, Frames[reached].Position.Row,
                  static_cast<unsigned long long>(Frames[first].Number));
    }
    for (int v = 31; v >= 0; --v) {
      ASSERT_TRUE(orangeAt(entry, v)(Frames[first + 31 - v])) << "entry " << entry << " " << v;
    }
    from = first;
  }
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(FinalPixels[i], 1 + i / 16000) << i;
  EXPECT_EQ(HeapAfter, 0u);
  EXPECT_EQ(End.Order, 26);
  EXPECT_LT(End.Row, 60);
  EXPECT_EQ(AtEnding.Order, 26);
  EXPECT_EQ(Snapshots.size(), 2u);
}

// The docs' picture of the bars: four moments side by side, each with one bar halfway
// through its fade (bottom bar first), drawn in the colours the DAC showed then.
TEST_F(RippleSceneTest, BarsPictureForTheDocs) {
  IndexedImage image;
  image.Width = 4 * 160 + 3 * 4;
  image.Height = 200;
  image.Colours.assign(17, {0, 0, 0});
  image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height, 0);
  int moment = 0;
  for (const int entry : {4, 3, 2, 1}) {
    const size_t f = FirstWhere(0, [entry](const Shown& s) {
      return s.Dac[3 * entry] == 32 && s.Dac[3 * entry + 1] == 16 && s.Dac[3 * entry + 2] == 0;
    });
    for (int bar = 1; bar <= 4; ++bar) {
      for (int c = 0; c < 3; ++c) {
        const int v = Frames[f].Dac[3 * bar + c];
        image.Colours[4 * moment + bar][c] = static_cast<std::uint8_t>(v << 2 | v >> 4);
      }
    }
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 160; ++x) {
        image.Pixels[static_cast<size_t>(y) * image.Width + moment * 164 + x] =
            static_cast<std::uint8_t>(4 * moment + 1 + y / 50);
      }
    }
    ++moment;
  }
  std::string error;
  std::filesystem::create_directories(DocsDir());
  EXPECT_TRUE(WriteIndexedPng(DocsDir() + "ripple_field_bars.png", image, error)) << error;
}

}  // namespace
