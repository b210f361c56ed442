// The player's position counters and the three forms of position test, against small
// modules with a known tempo map, on the virtual clock.
#include "sync/position.h"

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/sound.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

namespace {

using platform::Time;

// Tempo 125 for pattern 0, 150 from row 0 of pattern 1, speed 3 from row 0 of pattern 2.
TestModule TempoMap() {
  TestModule m;
  m.Orders = {0, 1, 2};
  m.Patterns = 3;
  m.Cells = {{1, 0, 7, 0xF, 150}, {2, 0, 7, 0xF, 3}};
  return m;
}

// Samples per tick at a tempo: 44,100 * 2.5 / tempo (both tempos here divide exactly).
Time TickUnits(int tempo) {
  return 44100 * 5 / (2 * tempo) * platform::UnitsPerSample;
}

// When the row tick of (order index, row) is due under TempoMap.
Time RowDue(int order, int row) {
  const Time pattern0 = 64 * 6 * TickUnits(125), pattern1 = 64 * 6 * TickUnits(150);
  switch (order) {
    case 0:
      return row * 6 * TickUnits(125);
    case 1:
      return pattern0 + row * 6 * TickUnits(150);
    default:
      return pattern0 + pattern1 + row * 3 * TickUnits(150);
  }
}

class PositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootVirtualMachine();
    path_ = WriteTestModule(TempoMap());
    platform::GusLoadModule(path_);
    ASSERT_TRUE(platform::ModuleLoaded);
  }
  void TearDown() override {
    platform::Shutdown();
    std::remove(path_.c_str());
  }
  std::string path_;
};

TEST_F(PositionTest, LoadingSetsTheCountersBeforePlayback) {
  const auto& p = platform::MusicPosition();
  EXPECT_EQ(p.NextOrder, 0);
  EXPECT_EQ(p.Order, 0);
  EXPECT_EQ(p.NextRow, 64);
  EXPECT_EQ(p.Row, 0);
}

TEST_F(PositionTest, EveryRowIsTriggeredAtItsTickWithTheCountersOfTheRules) {
  platform::GusStartPlay();
  const auto& p = platform::MusicPosition();
  int checked = 0;
  for (int order = 0; order < 3; ++order) {
    for (int row = 0; row < 64; ++row) {
      // The counters change exactly at the row's tick: not before, and not after.
      const Time due = RowDue(order, row);
      while (platform::Now() < due) {
        ASSERT_FALSE(p.Order == order + 1 && p.Row == row) << order << "/" << row << " early";
        platform::Idle();
      }
      ASSERT_EQ(platform::Now(), due);
      while (!(p.Order == order + 1 && p.Row == row) && platform::Now() == due) platform::Idle();
      ASSERT_EQ(platform::Now(), due) << "order " << order << " row " << row;
      EXPECT_EQ(p.Order, order + 1);
      EXPECT_EQ(p.NextOrder, order + 1);
      EXPECT_EQ(p.Row, row);
      EXPECT_EQ(p.NextRow, row + 1);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 192);
}

TEST_F(PositionTest, RowTestReachedLateInTheSamePatternPassesAtOnce) {
  platform::GusStartPlay();
  RunMusicUntil(1, 20);
  const Time before = platform::Now();
  WaitUntil(Pos::Row, 12);
  EXPECT_EQ(platform::Now(), before);
}

TEST_F(PositionTest, RowTestReachedAfterThePatternChangedWaitsForTheNextPattern) {
  platform::GusStartPlay();
  RunMusicUntil(2, 0);
  WaitUntil(Pos::Row, 12);
  EXPECT_EQ(platform::MusicPosition().Order, 2);
  EXPECT_EQ(platform::Now(), RowDue(1, 12));
}

TEST_F(PositionTest, CompoundWaitEndsAtTheFirstPassWhereBothHold) {
  platform::GusStartPlay();
  RunMusicUntil(1, 20);
  WaitUntil(Pos::Order, 2, Pos::Row, 10);
  EXPECT_EQ(platform::Now(), RowDue(1, 10));
  // Already true: passes at once, and so does the one-pass form.
  WaitUntil(Pos::NextOrder, 2, Pos::NextRow, 5);
  EXPECT_EQ(platform::Now(), RowDue(1, 10));
  EXPECT_TRUE(Reached(Pos::Order, 2, Pos::Row, 10));
  EXPECT_FALSE(Reached(Pos::Order, 2, Pos::Row, 11));
  EXPECT_FALSE(Reached(Pos::Order, 3));
}

// A jump (Bxx) and a break (Dxx) end the pattern after their row: the counters say so as
// soon as that row is triggered, and the next pattern starts where the effect points.
TEST(PositionFlow, JumpAndBreakSetTheNextCountersAtTheirRow) {
  BootVirtualMachine();
  TestModule m;
  m.Orders = {0, 1, 2, 1};
  m.Patterns = 3;
  m.Cells = {{0, 5, 3, 0xB, 2}, {2, 8, 5, 0xD, 0x10}};  // jump to index 2; break to row 10
  const std::string path = WriteTestModule(m);
  platform::GusLoadModule(path);
  ASSERT_TRUE(platform::ModuleLoaded);
  platform::GusStartPlay();
  const auto& p = platform::MusicPosition();
  struct Expected {
    std::uint16_t Order, Row, NextOrder, NextRow;
  };
  const auto check = [&](const Expected& e) {
    EXPECT_EQ(p.Order, e.Order);
    EXPECT_EQ(p.Row, e.Row);
    EXPECT_EQ(p.NextOrder, e.NextOrder);
    EXPECT_EQ(p.NextRow, e.NextRow);
  };
  RunMusicUntil(1, 5);
  check({1, 5, 2, 64});
  RunMusicUntil(2, 0);
  check({3, 0, 3, 1});
  RunMusicUntil(3, 8);
  check({3, 8, 3, 64});
  RunMusicUntil(4, 0);
  check({4, 10, 4, 11});
  platform::Shutdown();
  std::remove(path.c_str());
}

TEST_F(PositionTest, SilentPlaybackAdvancesWithoutAnyOutput) {
  // No audio output at all: the ticks follow the clock, as the timer did without a card.
  platform::GusStartPlay();
  WaitUntil(Pos::Order, 3);
  EXPECT_EQ(platform::Now(), RowDue(2, 0));
}

}  // namespace
