// The committed module against the layout the show relies on, read with our own reader.
#include <set>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "tests/music/mod_reader.h"

namespace {

const modreader::Module& Song() {
  static const modreader::Module m = modreader::Read(INTRO_MODULE_PATH);
  return m;
}

constexpr int kOrder[26] = {8,  8, 9, 10, 22, 0,  11, 12, 3, 2, 20, 17, 18,
                            13, 1, 1, 4,  4,  15, 15, 21, 5, 6, 19, 14, 16};

// The pattern playing at 1-based order position `pos`.
const modreader::Pattern& At(int pos) {
  return Song().patterns.at(kOrder[pos - 1]);
}

TEST(ModuleStructureTest, HeaderOrderListAndSize) {
  const modreader::Module& m = Song();
  ASSERT_EQ(m.bytes.size(), 74832u);
  EXPECT_EQ(m.title, std::string(20, '\0'));
  EXPECT_EQ(m.tag, "8CHN");
  EXPECT_EQ(m.songLength, 26);
  EXPECT_EQ(m.restart, 0);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(m.order[i], i < 26 ? kOrder[i] : 0) << "entry " << i;
  EXPECT_EQ(m.patterns.size(), 23u);  // pattern 7 stored though never played
}

TEST(ModuleStructureTest, SampleHeadersAndDataSize) {
  struct Expected {
    int length, volume, loopStart, loopLength;
  };
  const Expected expected[6] = {{6276, 64, 0, 0}, {3958, 64, 0, 0}, {3000, 64, 0, 0},
                                {3600, 64, 0, 0}, {4008, 53, 0, 0}, {5802, 64, 196, 5606}};
  const modreader::Module& m = Song();
  int total = 0;
  for (int s = 0; s < 31; ++s) {
    const modreader::SampleHeader& h = m.samples[s];
    if (s >= 6) {
      EXPECT_EQ(h.raw, std::string(30, '\0')) << "sample " << s + 1;
      continue;
    }
    EXPECT_EQ(h.name, std::string(22, '\0')) << "sample " << s + 1;
    EXPECT_EQ(2 * h.lengthWords, expected[s].length) << "sample " << s + 1;
    EXPECT_EQ(h.finetune, 0) << "sample " << s + 1;
    EXPECT_EQ(h.volume, expected[s].volume) << "sample " << s + 1;
    EXPECT_EQ(2 * h.loopStartWords, expected[s].loopStart) << "sample " << s + 1;
    EXPECT_EQ(2 * h.loopLengthWords, expected[s].loopLength) << "sample " << s + 1;
    total += 2 * h.lengthWords;
  }
  EXPECT_EQ(total, 26644);
  EXPECT_EQ(1084 + 23 * 2048 + total, 74832);
}

// Only arpeggio, tone portamento, set volume and set speed/tempo; the speed never leaves 6
// (the one set-speed in the song is the 0 on the last row of pattern 16, which does nothing);
// notes within the three Amiga octaves and samples among the six.
TEST(ModuleStructureTest, OnlyTheAllowedEffectsAndNotes) {
  const std::set<int> allowed = {0x0, 0x3, 0xC, 0xF};
  std::vector<std::pair<int, int>> speeds;
  for (std::size_t p = 0; p < Song().patterns.size(); ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 8; ++c) {
        const modreader::Cell& cell = Song().patterns[p][r][c];
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r) + " channel " +
                     std::to_string(c + 1));
        EXPECT_TRUE(allowed.count(cell.effect));
        if (cell.effect == 0xC) {
          EXPECT_LE(cell.param, 64);
        }
        if (cell.effect == 0xF && cell.param < 32) speeds.push_back({int(p), r});
        EXPECT_LE(cell.sample, 6);
        if (cell.period != 0) {
          EXPECT_GE(cell.period, 113);
          EXPECT_LE(cell.period, 856);
        }
      }
    }
  }
  ASSERT_EQ(speeds.size(), 1u);
  EXPECT_EQ(speeds[0], std::make_pair(16, 63));
  bool zero = false;
  for (const modreader::Cell& cell : Song().patterns[16][63]) {
    zero |= cell.effect == 0xF && cell.param == 0;
  }
  EXPECT_TRUE(zero);
}

// The tempo of every row of the song as played: 180 from row 0 of the first pattern, the
// steps down through positions 12 and 13 and the climb back at the end of 13.
int ExpectedTempo(int pos, int row) {
  if (pos == 12) return row < 16 ? 180 : row < 28 ? 164 : row < 40 ? 148 : row < 52 ? 132 : 116;
  if (pos == 13) {
    if (row < 48) return row < 16 ? 100 : row < 32 ? 84 : 68;
    return row < 52 ? 132 : row < 56 ? 148 : row < 60 ? 164 : 180;
  }
  return 180;
}

TEST(ModuleStructureTest, TempoRampOfPositionsTwelveAndThirteen) {
  bool setOnFirstRow = false;
  for (const modreader::Cell& cell : At(1)[0])
    setOnFirstRow |= cell.effect == 0xF && cell.param == 180;
  EXPECT_TRUE(setOnFirstRow);
  int tempo = 125;
  for (int pos = 1; pos <= 26; ++pos) {
    for (int row = 0; row < 64; ++row) {
      for (const modreader::Cell& cell : At(pos)[row]) {
        if (cell.effect == 0xF && cell.param >= 32) tempo = cell.param;
      }
      ASSERT_EQ(tempo, ExpectedTempo(pos, row)) << "position " << pos << " row " << row;
    }
  }
}

bool HasNote(int pos, int row, int channel) {
  return At(pos)[row][channel].period != 0;
}

// Every channel plays; the picture's sync points get a crash (channel 8), and position 23
// a kick (channel 1) or snare (channel 4) every two rows.
TEST(ModuleStructureTest, EveryChannelPlaysAndTheSyncRowsAreHit) {
  for (int c = 0; c < 8; ++c) {
    bool plays = false;
    for (int pos = 1; pos <= 26; ++pos) {
      for (int row = 0; row < 64; ++row) plays |= HasNote(pos, row, c) && At(pos)[row][c].sample;
    }
    EXPECT_TRUE(plays) << "channel " << c + 1 << " is silent";
  }
  // The glass cubes' phases end on tests of the next row (rows 15, 31, 31 and 55).
  const std::pair<int, int> syncs[] = {
      {1, 12},  {1, 44},  {2, 12},  {2, 44},  {3, 0},   {5, 15},  {5, 31},  {8, 31},
      {8, 55},  {9, 0},   {11, 32}, {14, 0},  {14, 48}, {17, 0},  {17, 10}, {17, 31},
      {17, 42}, {18, 0},  {18, 10}, {18, 31}, {18, 42}, {19, 0},  {19, 24}, {19, 32},
      {19, 56}, {20, 40}, {20, 48}, {21, 0},  {23, 0},  {23, 16}, {23, 32}, {23, 48},
      {24, 48}, {25, 48}, {26, 0},  {26, 8},  {26, 16}, {26, 24}};
  for (const auto& [pos, row] : syncs) {
    // The crash is sample 3 (the hi-hat) struck low on channel 8.
    EXPECT_TRUE(HasNote(pos, row, 7) && At(pos)[row][7].sample == 3)
        << "no crash at position " << pos << " row " << row;
  }
  for (int row = 0; row < 64; row += 2) {
    EXPECT_TRUE(HasNote(23, row, 0) || HasNote(23, row, 3)) << "position 23 row " << row;
  }
}

}  // namespace
