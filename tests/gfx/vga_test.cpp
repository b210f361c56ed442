// The VGA primitives: block moves and fills unit by unit, the palette routines through
// the DAC's ports, and the retrace waits on the virtual clock.
#include "gfx/vga.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "tests/support/harness.h"

namespace {

using platform::FramePeriod;
using platform::RetraceLength;

TEST(FastMoveAndFill, TouchExactlyCountBytes) {
  for (std::uint16_t count : {0, 1, 2, 3, 4, 5, 7, 64000, 65535}) {
    std::vector<std::uint8_t> from(65536 + 8), to(65536 + 8, 0xEE), filled(65536 + 8, 0xEE);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 7 + 1);
    FastMove(from.data(), to.data(), count);
    FastFill(filled.data(), count, 0x5A);
    for (size_t i = 0; i < to.size(); ++i) {
      ASSERT_EQ(to[i], i < count ? from[i] : 0xEE) << "count " << count << " byte " << i;
      ASSERT_EQ(filled[i], i < count ? 0x5A : 0xEE) << "count " << count << " byte " << i;
    }
  }
}

TEST(FastMove, CopiesDownwardsOverAnOverlappingSource) {
  for (int gap : {1, 2, 3, 4, 5}) {
    std::vector<std::uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    FastMove(bytes.data() + gap, bytes.data(), 40);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(bytes[i], i + gap) << "gap " << gap;
  }
}

TEST(Block64, OffsetsWrapInsideTheBlock) {
  BootVirtualMachine();
  Block64 block = GetBlock(65535);
  block[0] = 7;
  block[1535] = 9;
  EXPECT_EQ(block[65536 + 0], 7);
  EXPECT_EQ(block[std::uint16_t(64000) + std::uint16_t(1536 + 1535)], 9);
  EXPECT_EQ(block.At(65536 + 1535), block.At(1535));
  FreeBlock(block, 65535);
  EXPECT_FALSE(block);
}

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootVirtualMachine();
    SetVideoMode(GraphicsMode);
  }
  void TearDown() override { platform::Shutdown(); }
};

TEST_F(PaletteTest, DacPortsAutoIncrementAndKeepSixBits) {
  OutPort(DacWriteIndexPort, 255);
  for (std::uint8_t v : {1, 2, 3, 0xFF, 0x40, 0x7F}) OutPort(DacDataPort, v);  // 255, then 0
  const std::uint8_t* dac = platform::DacLevels();
  EXPECT_EQ(dac[765], 1);
  EXPECT_EQ(dac[766], 2);
  EXPECT_EQ(dac[767], 3);
  EXPECT_EQ(dac[0], 63);
  EXPECT_EQ(dac[1], 0);
  EXPECT_EQ(dac[2], 63);
  // Writing the index restarts the entry; reading has its own index.
  OutPort(DacWriteIndexPort, 10);
  OutPort(DacDataPort, 4);
  OutPort(DacWriteIndexPort, 10);
  OutPort(DacDataPort, 5);
  OutPort(DacDataPort, 6);
  OutPort(DacDataPort, 7);
  OutPort(DacReadIndexPort, 10);
  EXPECT_EQ(InPort(DacDataPort), 5);
  EXPECT_EQ(InPort(DacDataPort), 6);
  EXPECT_EQ(InPort(DacDataPort), 7);
  EXPECT_EQ(InPort(DacDataPort), dac[33]);  // entry 11 follows
}

TEST_F(PaletteTest, GetPaletteReturnsWhatSetPaletteLoaded) {
  Palette p, back;
  for (int i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>((i * 37) % 64);
  SetPalette(p);
  GetPalette(back);
  EXPECT_EQ(back, p);
  BlackPalette();
  GetPalette(back);
  EXPECT_EQ(back, Palette{});
}

TEST_F(PaletteTest, BlackPaletteWritesTheIndexForEveryEntry) {
  // A half-written entry before the call must not shift the entries that follow.
  OutPort(DacWriteIndexPort, 3);
  OutPort(DacDataPort, 20);
  BlackPalette();
  Palette back;
  GetPalette(back);
  EXPECT_EQ(back, Palette{});
}

TEST_F(PaletteTest, FadeEntryFromOrangeChangesOnlyItsEntryForThirtyTwoFrames) {
  Palette p;
  for (int i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>(i % 64);
  SetPalette(p);
  const auto start = platform::FrameNumber();
  FadeEntryFromOrange(4);
  EXPECT_EQ(platform::FrameNumber() - start, 32u);
  Palette back;
  GetPalette(back);
  for (int i = 0; i < 768; ++i) {
    ASSERT_EQ(back[i], i / 3 == 4 ? 0 : p[i]) << i;
  }
}

TEST_F(PaletteTest, FadeEntryFromOrangeShowsEachLevelForOneFrame) {
  std::vector<std::array<int, 3>> shown;
  BootVirtualMachine([&](const CapturedFrame& f) {
    shown.push_back({f.Dac[3 * 9], f.Dac[3 * 9 + 1], f.Dac[3 * 9 + 2]});
  });
  SetVideoMode(GraphicsMode);
  FadeEntryFromOrange(9);
  WaitRetrace();
  // Frames 1..32 are the waits; the levels written after wait n show in frame n + 1.
  ASSERT_EQ(shown.size(), 33u);
  for (int v = 31; v >= 0; --v) {
    EXPECT_EQ(shown[32 - v], (std::array<int, 3>{2 * v, v, 0})) << v;
  }
}

TEST_F(PaletteTest, RetraceWaitsOnTheSchedule) {
  // WaitRetrace returns at the end of the next retrace; called during a retrace, at its end.
  WaitRetrace();
  EXPECT_EQ(platform::Now(), FramePeriod + RetraceLength);
  while (!(InPort(InputStatusPort) & RetraceBit)) platform::Idle();
  EXPECT_EQ(platform::Now(), 2 * FramePeriod);
  WaitRetrace();
  EXPECT_EQ(platform::Now(), 2 * FramePeriod + RetraceLength);
  // SetPaletteSynced called during a retrace waits for the next one to begin.
  while (!(InPort(InputStatusPort) & RetraceBit)) platform::Idle();
  SetPaletteSynced(Palette{});
  EXPECT_EQ(platform::Now(), 4 * FramePeriod);
  EXPECT_EQ(platform::FrameNumber(), 4u);
}

TEST_F(PaletteTest, RowOffsetsHoldEveryRowStart) {
  BuildRowOffsets();
  for (int y = 0; y < 200; ++y) ASSERT_EQ(RowOffsets[y], 320 * y);
}

}  // namespace
