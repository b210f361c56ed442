// Scene D: the palette compaction, the scroller's column patterns (and the end of the
// stream), and the whole scene on the virtual clock: its stretches, hand-overs between the
// scroller and the flight, the fade, the heap and the generated textures.
#include "scenes/scroller_flight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "machine/vga.h"
#include "png_io.h"
#include "scenes/random.h"
#include "scenes/scenes.h"
#include "sync/position.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

extern const std::uint8_t ScrollStreamData[];
extern const std::uint32_t ScrollStreamSize;

namespace {

std::function<void(const CapturedFrame&)> OnFrame;

// The embedded stream: the scene's own image.
void UseShowStream() {
  ScrollStream = std::span(ScrollStreamData, ScrollStreamSize);
}

void Boot(const std::string& timeline = {}) {
  platform::MachineConfig config;
  config.Sinks.push_back(std::make_unique<FrameCallbackSink>([](const CapturedFrame& f) {
    if (OnFrame) OnFrame(f);
  }));
  config.TimelinePath = timeline;
  platform::Boot(std::move(config));
}

std::vector<std::uint8_t> Screen() {
  return {VideoMemory.Base(), VideoMemory.Base() + 64000};
}

// ---------------------------------------------------------------------------------------
// CompactPalette

TEST(CompactPalette, NumbersTheUsedColoursFromOneInOrder) {
  struct Case {
    std::vector<int> Colours;  // used on the screen, the first one as the background
    std::vector<int> Expected;
  };
  std::vector<int> many, manyExpected;  // 1-250: indices of 240 and more stay in use
  for (int c = 1; c <= 250; ++c) many.push_back(c), manyExpected.push_back(c);
  std::vector<int> gap, gapExpected;  // 0 and 2-251: one lower each
  for (int c = 0; c <= 251; ++c) {
    if (c == 1) continue;
    gap.push_back(c);
    gapExpected.push_back(c == 0 ? 0 : c - 1);
  }
  const Case cases[] = {
      {{7, 0, 200}, {1, 0, 2}},
      {{200, 7}, {2, 1}},  // colour 0 unused: still entry 0
      {many, manyExpected},
      {gap, gapExpected},
  };
  for (const Case& c : cases) {
    Boot();
    SetVideoMode(GraphicsMode);
    Palette old;
    for (int i = 0; i < 768; ++i) old[i] = static_cast<std::uint8_t>((i * 37 + 5) % 64);
    SetPalette(old);
    FastFill(VideoMemory.Base(), 64000, static_cast<std::uint8_t>(c.Colours[0]));
    for (size_t k = 1; k < c.Colours.size(); ++k) {
      VideoMemory[1000 + 3 * k] = static_cast<std::uint8_t>(c.Colours[k]);
    }
    const auto screen = Screen();
    std::vector<std::uint8_t> buffer(65536, 0xEE);
    Palette pal;
    CompactPalette(Block64(buffer.data()), pal);

    EXPECT_EQ(Screen(), screen);
    for (int i = 0; i < 64000; ++i) {
      const auto k = std::find(c.Colours.begin(), c.Colours.end(), screen[i]) - c.Colours.begin();
      ASSERT_EQ(buffer[i], c.Expected[k]) << "offset " << i;
    }
    EXPECT_EQ(buffer[64000], 0xEE);
    const int used = static_cast<int>(c.Colours.size()) -
                     (std::find(c.Colours.begin(), c.Colours.end(), 0) != c.Colours.end());
    for (int e = 0; e < 256; ++e) {
      int from = -1;  // the old entry that entry e now holds; -1: white
      if (e == 0) from = 0;
      for (size_t k = 0; k < c.Colours.size(); ++k) {
        if (c.Expected[k] == e && c.Colours[k] != 0) from = c.Colours[k];
      }
      if (e > used) {
        ASSERT_EQ(from, -1);
      }
      for (int l = 0; l < 3; ++l) {
        ASSERT_EQ(pal[3 * e + l], from < 0 ? 63 : old[3 * from + l]) << "entry " << e;
      }
    }
    platform::Shutdown();
  }
}

// ---------------------------------------------------------------------------------------
// ScrollStep over streams made here

// An image W columns wide, as a function of (column, row), encoded as the scroller's
// stream. Empty lists alternate between a count of 0 and counts with a high byte set.
struct TestImage {
  int Width;
  std::function<bool(int, int)> Set;
  bool operator()(int x, int y) const { return x >= 0 && x < Width && Set(x, y); }

  std::vector<std::uint8_t> Encode() const {
    std::vector<std::uint8_t> s;
    auto word = [&](unsigned v) {
      s.push_back(static_cast<std::uint8_t>(v));
      s.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (int x = 0; x < Width; ++x) {
      for (const bool toCloud : {false, true}) {
        std::vector<unsigned> list;
        for (int y = 0; y < 200; ++y) {
          if ((*this)(x - 1, y) != (*this)(x, y) && (*this)(x, y) == toCloud) {
            list.push_back(320u * y);
          }
        }
        word(static_cast<unsigned>(list.size()) | (x % 3 == 1 ? 0x100u * x : 0));
        for (unsigned o : list) word(o);
      }
    }
    return s;
  }
};

class ScrollStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Boot();
    SetVideoMode(GraphicsMode);
    ScreenBuffer = GetBlock(ScreenBufferRequest);
    CloudTexture = GetBlock(CloudTextureRequest);
    for (int i = 0; i < 65536; ++i) {
      ScreenBuffer[i] = static_cast<std::uint8_t>(1 + i % 199);
      CloudTexture[i] = static_cast<std::uint8_t>(240 + (i / 7) % 16);
    }
    FastMove(ScreenBuffer.Base(), VideoMemory.Base(), 64000);
    StreamPos = 0;
  }
  void TearDown() override {
    UseShowStream();
    FreeBlock(CloudTexture, CloudTextureRequest);
    FreeBlock(ScreenBuffer, ScreenBufferRequest);
    platform::Shutdown();
  }

  // After n steps screen column x shows image column n - 1 + x.
  static void ExpectShows(const TestImage& image, int n) {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int o = 320 * y + x;
        const std::uint8_t expected = image(n - 1 + x, y) ? CloudTexture[o] : ScreenBuffer[o];
        ASSERT_EQ(VideoMemory[o], expected) << "step " << n << ", column " << x << " row " << y;
      }
    }
  }
};

TEST_F(ScrollStepTest, MovesEveryColumnOnByOneImageColumnUntilPastTheEnd) {
  // Columns 320-338 carry a pattern; the image is clear before and after them.
  const TestImage image{340, [](int x, int y) {
                          return x >= 320 && x <= 338 && y >= 12 && y <= 191 &&
                                 ((x * 7 + y * 3) % 5 < 2 || (y > 100 && x % 4 == 0));
                        }};
  std::vector<std::uint8_t> bytes = image.Encode();
  const size_t size = bytes.size();
  // Beyond the stream's end lie patterns that would turn whole columns to cloud.
  for (int k = 0; k < 400; ++k) {
    bytes.insert(bytes.end(), {0, 0, 180, 0});
    for (int y = 10; y < 190; ++y)
      bytes.insert(bytes.end(), {std::uint8_t(320 * y), std::uint8_t(320 * y >> 8)});
  }
  ScrollStream = std::span(bytes.data(), size);

  ScrollStep();
  ExpectShows(image, 1);
  EXPECT_EQ(StreamPos, 4u);  // the high byte of a count is not read
  for (int n = 2; n <= 400; ++n) {
    ScrollStep();
    ExpectShows(image, n);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(StreamPos, size);
}

TEST_F(ScrollStepTest, AppliesOnlyWhatLiesInsideATruncatedStream) {
  // 320 empty patterns, then a picture list of 0 and a cloud list that claims five rows of
  // which the stream holds two (rows 20 and 30); the bytes after it are never read.
  std::vector<std::uint8_t> bytes(320 * 4, 0);
  bytes.insert(bytes.end(), {0, 0, 5, 0, 0x00, 0x19, 0x80, 0x25, 0x00, 0x32, 0x80, 0x3E});
  const size_t size = bytes.size() - 4;
  ScrollStream = std::span(bytes.data(), size);
  // Nothing changes after it: those two rows stay cloud in every later column.
  const TestImage image{100000, [](int x, int y) { return x >= 320 && (y == 20 || y == 30); }};
  for (int n = 1; n <= 325; ++n) {
    ScrollStep();
    ExpectShows(image, n);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(StreamPos, size);
}

// ---------------------------------------------------------------------------------------
// The whole scene

// Resets what this scene and the terrain keep from one run to the next, to the state the
// program starts with.
void ResetSceneState() {
  ColumnTop.fill(0);
  PrevColumnTop.fill(0);
  TurnRate = 0;
  Bank = 0;
}

// Two scroller stretches, each followed by a flight that begins: every frame FlyStep
// draws, the first of the flight too, is in exactly one retrace's snapshot, in the order
// drawn and one frame after the other, right after the scroller's last frame; after the
// flight the scroller's screen is shown again for a frame before its next step.
TEST_F(ScrollStepTest, EveryFlightFrameIsShownForOneFrameFromTheFirst) {
  SavedScreen = GetBlock(SavedScreenRequest);
  ResetSceneState();
  InitTerrain();
  for (int i = 0; i < 768; ++i) ScrollPalette[i] = static_cast<std::uint8_t>(i % 64);
  SetPalette(ScrollPalette);
  // Each column shows its own number in binary, so that each scroller frame is its own.
  const TestImage image{
      2000, [](int x, int y) { return x >= 320 && y >= 20 && y < 32 && (x >> (y - 20)) & 1; }};
  const std::vector<std::uint8_t> bytes = image.Encode();
  ScrollStream = std::span(bytes.data(), bytes.size());

  struct Snapshot {
    std::vector<std::uint8_t> Pixels;
    bool Scroller, Terrain;
  };
  std::vector<Snapshot> snapshots;  // by frame number
  OnFrame = [&](const CapturedFrame& f) {
    snapshots.resize(f.Number + 1);
    snapshots[f.Number] = {{f.Pixels, f.Pixels + 64000},
                           std::equal(ScrollPalette.begin(), ScrollPalette.end(), f.Dac),
                           std::equal(TerrainPalette.begin(), TerrainPalette.end(), f.Dac)};
  };
  struct Stretch {
    std::vector<std::uint8_t> LastScrollerFrame, FirstStepAfter;
    std::vector<std::vector<std::uint8_t>> Flown;
  };
  std::vector<Stretch> stretches(2);
  for (Stretch& stretch : stretches) {
    if (&stretch != &stretches[0]) {
      ResumeScroller();
      ScrollStep();
      stretches[0].FirstStepAfter = Screen();
    }
    for (int i = 0; i < 330; ++i) ScrollStep();
    stretch.LastScrollerFrame = Screen();
    const bool left = &stretch == &stretches[1];
    for (int k = 0; k < 6; ++k) {
      FlyStep(left, false, true, false, k == 0);
      stretch.Flown.push_back(Screen());  // the frame FlyStep has just put on the screen
    }
  }
  WaitRetrace();  // the last frame's snapshot
  OnFrame = nullptr;

  for (const Stretch& stretch : stretches) {
    SCOPED_TRACE(&stretch == &stretches[0] ? "first stretch" : "second stretch");
    std::vector<std::size_t> first;
    for (std::size_t n = 0; n < snapshots.size(); ++n) {
      if (snapshots[n].Terrain && snapshots[n].Pixels == stretch.Flown[0]) first.push_back(n);
    }
    ASSERT_EQ(first.size(), 1u) << "the first flight frame";
    const std::size_t f = first[0];
    ASSERT_LT(f + stretch.Flown.size() + (stretch.FirstStepAfter.empty() ? 0 : 2),
              snapshots.size() + 1);
    EXPECT_TRUE(snapshots[f - 1].Scroller && snapshots[f - 1].Pixels == stretch.LastScrollerFrame)
        << "the scroller's last frame just before";
    EXPECT_FALSE(snapshots[f - 2].Pixels == stretch.LastScrollerFrame) << "and only once";
    for (std::size_t k = 0; k < stretch.Flown.size(); ++k) {
      EXPECT_TRUE(snapshots[f + k].Terrain && snapshots[f + k].Pixels == stretch.Flown[k])
          << "flight frame " << k;
    }
    if (!stretch.FirstStepAfter.empty()) {
      EXPECT_TRUE(snapshots[f + 6].Scroller && snapshots[f + 6].Pixels == stretch.LastScrollerFrame)
          << "the scroller's screen back";
      EXPECT_TRUE(snapshots[f + 7].Scroller && snapshots[f + 7].Pixels == stretch.FirstStepAfter)
          << "its next step";
    }
  }
  FreeBlock(TerrainFrame, TerrainFrameRequest);
  FreeBlock(HeightMap, HeightMapRequest);
  FreeBlock(SavedScreen, SavedScreenRequest);
}

// The Random state after scene A's 64,000 draws.
std::uint32_t SeedAfterPicture() {
  std::uint32_t seed = 0;
  for (int i = 0; i < 64000; ++i) seed = seed * 134775813u + 1u;
  return seed;
}

std::uint64_t Hash(const std::uint8_t* bytes, size_t size) {
  std::uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// The scene with its minimum of frames: started while row 63 of position 20 plays (for
// 169 frames), every condition already holds. Each scroller stretch makes one step, each
// flight that begins two frames, each stretch that continues one, the fade one.
TEST(ScrollerFlightScene, MakesTheMinimumStepsAndFramesWhenEveryConditionHolds) {
  TestModule slowEnd;
  slowEnd.Patterns = 2;
  slowEnd.Orders.assign(19, 0);
  slowEnd.Orders.insert(slowEnd.Orders.end(), {1, 1});
  slowEnd.Cells = {{0, 0, 1, 0xF, 1}, {0, 0, 2, 0xF, 255}, {1, 0, 1, 0xF, 31}, {1, 0, 2, 0xF, 32}};
  const std::string module = WriteTestModule(slowEnd);
  Boot();
  platform::GusReset();
  platform::GusLoadModule(module);
  ASSERT_TRUE(platform::ModuleLoaded);
  platform::GusStartPlay();
  RunMusicUntil(20, 63);

  // A screen of 250 colours, so that renumbered colours reach into the cloud's ramp.
  SetVideoMode(GraphicsMode);
  ScreenBuffer = GetBlock(ScreenBufferRequest);
  Palette dac;
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<std::uint8_t>(i % 3 == 0 ? i / 12 : 20);
  SetPalette(dac);
  for (int i = 0; i < 64000; ++i) VideoMemory[i] = static_cast<std::uint8_t>(1 + i % 250);
  ResetSceneState();
  UseShowStream();

  bool blueSeen = false;
  OnFrame = [&](const CapturedFrame& f) {
    if (!std::equal(ScrollPalette.begin(), ScrollPalette.end(), f.Dac)) return;
    // Colour 250 of the screen (at offset 249) is now entry 250: the ramp's (0, 0, 43).
    blueSeen = f.Pixels[249] == 250 && f.Dac[750] == 0 && f.Dac[751] == 0 && f.Dac[752] == 43;
  };
  RunScrollerFlight();
  OnFrame = nullptr;

  const auto& p = platform::MusicPosition();
  ASSERT_EQ(p.Order, 20);
  ASSERT_EQ(p.Row, 63);
  EXPECT_TRUE(blueSeen);
  EXPECT_EQ(StreamPos, 5u * 4);  // five steps over empty patterns
  // Steering of 2, 2, 2, 2, 2 frames (straight, left, right, right, right), then 1 each
  // (left, right, left, left, right) and the fade's one frame, straight.
  EXPECT_EQ(TurnRate, 2);
  EXPECT_EQ(Bank, 1.0f);
  EXPECT_EQ(TerrainPalette[3], 59);  // entry 1, lowered once
  EXPECT_EQ(TerrainPalette[4], 27);
  EXPECT_EQ(platform::HeapInUse(), 65536u);
  FreeBlock(ScreenBuffer, ScreenBufferRequest);
  platform::Shutdown();
  std::remove(module.c_str());
}

// What the scene run of the show's module records, frame by frame.
struct Shown {
  std::uint64_t Number;
  platform::MusicPositionRecord Position;
  enum Kind { Scroller, Terrain, Other } What;
  std::uint8_t Red1, Red59;  // DAC entries 1 and 59, red
  bool Black;
};

struct StretchEnd {
  std::uint64_t Frame;
  std::string Test;
  platform::MusicPositionRecord Position;
};

// The passes of the scene's frame-loop tests, from the timeline.
std::vector<StretchEnd> ReadStretchEnds(const std::string& path) {
  std::vector<StretchEnd> ends;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("scroller_flight.cpp") == std::string::npos) continue;
    StretchEnd e;
    unsigned long long frame;
    double seconds;
    unsigned order, nextOrder, row, nextRow;
    char kind[8], test[64];
    if (std::sscanf(line.c_str(), "%llu %lf order %u/%u row %u/%u %7s %63s", &frame, &seconds,
                    &order, &nextOrder, &row, &nextRow, kind, test) != 8) {
      continue;
    }
    e.Frame = frame;
    e.Test = test;
    e.Position = {static_cast<std::uint16_t>(nextOrder), static_cast<std::uint16_t>(order),
                  static_cast<std::uint16_t>(nextRow), static_cast<std::uint16_t>(row)};
    ends.push_back(e);
  }
  return ends;
}

bool Holds(const std::string& test, const platform::MusicPositionRecord& p) {
  const auto at = test.find(">=");
  const std::string field = test.substr(0, at);
  const int value = std::stoi(test.substr(at + 2));
  const int v = field == "NextOrder" ? p.NextOrder
                : field == "Order"   ? p.Order
                : field == "NextRow" ? p.NextRow
                                     : p.Row;
  return v >= value;
}

TEST(ScrollerFlightScene, RunsItsStretchesOnTheShowsMusic) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  const std::string out = INTRO_ARTIFACT_DIR;
  std::filesystem::create_directories(out);
  const std::string timeline = out + "/scroller_flight_timeline.txt";
  Boot(timeline);
  RandomSeed = 0;  // as at program start
  StartShowMusic();
  BuildRowOffsets();
  RunPictureReveal();
  RunGlassCubes();
  RunLitLogos();
  EXPECT_EQ(RandomSeed, SeedAfterPicture());
  ResetSceneState();
  UseShowStream();

  std::vector<Shown> shown;
  std::uint64_t cloudHash = 0, mapHash = 0;
  bool cloudInRange = false, mapInRange = false;
  std::uint32_t mostHeld = 0;
  int scrollerFrames = 0;
  bool savedScroller = false, savedBanking = false, savedMap = false;
  // The image, and the pattern that starts at each position of the stream, to tell from
  // StreamPos how many steps have been made.
  IndexedImage image;
  std::string error;
  ASSERT_TRUE(ReadIndexedPng(INTRO_SOURCE_DIR "/assets/scroller.png", image, error)) << error;
  std::vector<int> patternAt(ScrollStreamSize + 1, -1);
  for (std::uint32_t pos = 0, n = 0; n <= 2790; ++n) {
    patternAt[pos] = static_cast<int>(n);
    if (pos == ScrollStreamSize) break;
    for (int list = 0; list < 2; ++list) pos += 2 + 2 * ScrollStreamData[pos];
  }
  auto set = [&](int x, int y) { return x >= 0 && x < 2790 && image.Pixels[2790 * y + x] != 0; };
  int resumes = 0, wrongScrollerFrames = 0;
  OnFrame = [&](const CapturedFrame& f) {
    mostHeld = std::max(mostHeld, platform::HeapInUse());
    if (CloudTexture && cloudHash == 0) {
      cloudHash = Hash(CloudTexture.Base(), 65536);
      cloudInRange = std::all_of(CloudTexture.Base(), CloudTexture.Base() + 65536,
                                 [](std::uint8_t v) { return v >= 240; });
    }
    if (HeightMap && mapHash == 0) {
      mapHash = Hash(HeightMap.Base(), 65536);
      mapInRange = std::all_of(HeightMap.Base(), HeightMap.Base() + 65536,
                               [](std::uint8_t v) { return v >= 1 && v <= 175; });
    }
    Shown s{f.Number,      f.Position,
            Shown::Other,  f.Dac[3],
            f.Dac[3 * 59], std::all_of(f.Dac, f.Dac + 768, [](std::uint8_t v) { return v == 0; })};
    if (std::equal(ScrollPalette.begin(), ScrollPalette.end(), f.Dac)) {
      s.What = Shown::Scroller;
    } else if (std::equal(TerrainPalette.begin(), TerrainPalette.end(), f.Dac)) {
      s.What = Shown::Terrain;
    }
    const Shown::Kind before = shown.empty() ? Shown::Other : shown.back().What;
    // Every scroller frame, the first ones after a flight too, shows after n steps image
    // column n - 1 + x in screen column x: cloud where it is set, the picture elsewhere.
    if (s.What == Shown::Scroller) {
      resumes += before == Shown::Terrain;
      const int n = patternAt[StreamPos];
      bool right = n >= 0;
      for (int y = 0; y < 200 && right; ++y) {
        for (int x = 0; x < 320; ++x) {
          const int o = 320 * y + x;
          if (f.Pixels[o] != (set(n - 1 + x, y) ? CloudTexture[o] : ScreenBuffer[o])) {
            right = false;
            break;
          }
        }
      }
      wrongScrollerFrames += !right;
      if (++scrollerFrames == 545 && !savedScroller) {
        savedScroller = SaveFramePng((out + "/scroller_frame.png").c_str(), f.Pixels, f.Dac);
      }
    }
    if (s.What == Shown::Terrain && !savedBanking && Bank <= -4.0f) {
      savedBanking = SaveFramePng((out + "/flight_banking.png").c_str(), f.Pixels, f.Dac);
    }
    if (HeightMap && !savedMap) {
      IndexedImage map;
      map.Width = map.Height = 256;
      map.BitDepth = 8;
      map.Pixels.assign(HeightMap.Base(), HeightMap.Base() + 65536);
      for (int v = 0; v < 256; ++v) {
        const auto g = static_cast<std::uint8_t>(std::min(255, v * 255 / 175));
        map.Colours.push_back({g, g, g});
      }
      std::string why;
      savedMap = WriteIndexedPng(out + "/height_map.png", map, why);
    }
    shown.push_back(s);
  };
  const std::uint32_t heldBefore = platform::HeapInUse();
  RunScrollerFlight();
  OnFrame = nullptr;

  // The heap: ScreenBuffer and the scene's four blocks at once, inside the arena.
  EXPECT_EQ(heldBefore, 65536u);
  EXPECT_EQ(mostHeld, 326144u);
  EXPECT_EQ(platform::HeapPeak(), 326144u);
  EXPECT_LE(platform::HeapPeak(), 327008u);
  EXPECT_EQ(platform::HeapInUse(), 65536u);
  EXPECT_TRUE(ScreenBuffer);
  EXPECT_FALSE(CloudTexture || SavedScreen || HeightMap || TerrainFrame);

  // The same cloud and height map on every run.
  EXPECT_TRUE(cloudInRange);
  EXPECT_TRUE(mapInRange);
  EXPECT_EQ(cloudHash, 0x06f09dc8239e585dull) << std::hex << cloudHash;
  EXPECT_EQ(mapHash, 0x72b0426d4a9448a6ull) << std::hex << mapHash;

  // Each stretch ends at the first frame after which its condition holds. The timeline is
  // in place once the machine has shut down.
  platform::Shutdown();
  const std::vector<StretchEnd> ends = ReadStretchEnds(timeline);
  const char* tests[16] = {"NextOrder>=17", "Row>=10", "Row>=31", "Row>=42",
                           "Order>=18",     "Row>=10", "Row>=31", "Row>=42",
                           "Order>=19",     "Row>=24", "Row>=32", "Row>=56",
                           "Order>=20",     "Row>=40", "Row>=48", "Row>=62"};
  // With the show's module the scene shows frames 5588-7886.
  const std::uint64_t expectedFrames[16] = {6406, 6464, 6587, 6651, 6779, 6837, 6960, 7024,
                                            7152, 7292, 7338, 7478, 7525, 7758, 7805, 7886};
  ASSERT_EQ(ends.size(), 16u);
  auto at = [&](std::uint64_t frame) -> const Shown& {
    const auto it =
        std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.Number == frame; });
    EXPECT_NE(it, shown.end()) << "frame " << frame;
    return *it;
  };
  std::string frames;
  for (int s = 0; s < 16; ++s) {
    const StretchEnd& e = ends[s];
    frames += std::to_string(e.Frame) + (s < 15 ? ", " : "");
    EXPECT_EQ(e.Test, tests[s]) << "stretch " << s + 1;
    EXPECT_TRUE(Holds(e.Test, e.Position)) << "stretch " << s + 1;
    // Not yet at the frame before (seen from the frame's start), already at the next one.
    const std::uint64_t start = s == 0 ? shown.front().Number : ends[s - 1].Frame;
    if (e.Frame - 1 > start + 2) {
      EXPECT_FALSE(Holds(e.Test, at(e.Frame - 1).Position)) << "stretch " << s + 1;
    }
    if (s < 15) {
      EXPECT_TRUE(Holds(e.Test, at(e.Frame + 1).Position)) << "stretch " << s + 1;
    }
    EXPECT_EQ(e.Frame, expectedFrames[s]) << "stretch " << s + 1;
    // Each hand-over between the scroller and the flight: the frame after the last one of
    // the stretch before is still its own, the next one already the new effect's.
    if (s >= 1 && s <= 9) {
      const bool toFlight = s % 2 == 1;
      EXPECT_EQ(at(ends[s - 1].Frame + 1).What, toFlight ? Shown::Scroller : Shown::Terrain)
          << "stretch " << s + 1;
      EXPECT_EQ(at(ends[s - 1].Frame + 2).What, toFlight ? Shown::Terrain : Shown::Scroller)
          << "stretch " << s + 1;
    }
  }
  std::printf("the scene shows frames %llu-%llu; stretches end at frames %s\n",
              static_cast<unsigned long long>(shown.front().Number),
              static_cast<unsigned long long>(shown.back().Number), frames.c_str());

  // The scroller resumed four times where it stopped.
  EXPECT_EQ(resumes, 4);
  EXPECT_EQ(wrongScrollerFrames, 0);
  EXPECT_GT(scrollerFrames, 1300);
  std::printf("%d scroller frames, %d steps\n", scrollerFrames, patternAt[StreamPos]);

  // The fade: every level down by 4 a frame, black after 16 frames.
  const std::uint64_t fadeStart = ends[14].Frame;
  for (int i = 0; i <= 17; ++i) {
    const Shown& s = at(fadeStart + 1 + i);
    EXPECT_EQ(s.Red1, std::max(0, 63 - 4 * i)) << "fade frame " << i;
    EXPECT_EQ(s.Red59, std::max(0, 5 - 4 * i)) << "fade frame " << i;
    EXPECT_EQ(s.Black, i >= 16) << "fade frame " << i;
  }
  EXPECT_TRUE(std::all_of(platform::DacLevels(), platform::DacLevels() + 768,
                          [](std::uint8_t v) { return v == 0; }));
  EXPECT_TRUE(savedScroller && savedBanking && savedMap);

  FreeBlock(ScreenBuffer, ScreenBufferRequest);
  platform::Shutdown();
}

}  // namespace
