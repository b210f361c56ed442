// The committed module read back and played by two independent players: libopenmpt, and
// libxmp, the player the show itself uses.
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::vector<char> ModuleBytes() {
  std::ifstream in(INTRO_MODULE_PATH, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST(ModuleOpenmptTest, LayoutAndDuration) {
  openmpt::module m(ModuleBytes());
  EXPECT_EQ(m.get_num_channels(), 8);
  EXPECT_EQ(m.get_num_orders(), 26);
  EXPECT_EQ(m.get_num_patterns(), 23);
  EXPECT_NEAR(m.get_duration_seconds(), 145.0, 1.0);
  // Start times of the order positions (0-based order index here).
  const double first = m.set_position_order_row(1, 0) - m.set_position_order_row(0, 0);
  const double crawl = m.set_position_order_row(13, 0) - m.set_position_order_row(12, 0);
  EXPECT_NEAR(first, 64.0 / 12.0, 0.01);
  EXPECT_GT(crawl, 1.8 * first);
}

// Renders the whole song; the mix must not clip and must not be faint.
TEST(ModuleOpenmptTest, MixDoesNotClip) {
  openmpt::module m(ModuleBytes());
  std::vector<float> left(4096), right(4096);
  double peak = 0, energy = 0;
  std::size_t frames = 0;
  for (;;) {
    const std::size_t n = m.read(44100, left.size(), left.data(), right.data());
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      peak = std::max({peak, std::fabs(double(left[i])), std::fabs(double(right[i]))});
      energy += double(left[i]) * left[i] + double(right[i]) * right[i];
    }
    frames += n;
  }
  EXPECT_NEAR(frames / 44100.0, 145.0, 1.0);
  EXPECT_LT(peak, 1.0);
  EXPECT_GT(peak, 0.2);
  EXPECT_GT(std::sqrt(energy / (2.0 * frames)), 0.03);  // RMS above about -30 dBFS
}

class ModuleXmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = xmp_create_context();
    ASSERT_EQ(xmp_load_module(context_, const_cast<char*>(INTRO_MODULE_PATH)), 0);
  }
  void TearDown() override {
    xmp_end_player(context_);
    xmp_release_module(context_);
    xmp_free_context(context_);
  }
  xmp_context context_ = nullptr;
};

TEST_F(ModuleXmpTest, SamplesAsTheShowsPlayerReadsThem) {
  xmp_module_info info;
  xmp_get_module_info(context_, &info);
  ASSERT_GE(info.mod->smp, 6);
  const int lengths[6] = {6276, 3958, 3000, 3600, 4008, 5802};
  for (int s = 0; s < 6; ++s) {
    const xmp_sample& x = info.mod->xxs[s];
    EXPECT_EQ(x.len, lengths[s]) << "sample " << s + 1;
    EXPECT_EQ((x.flg & XMP_SAMPLE_LOOP) != 0, s == 5) << "sample " << s + 1;
  }
  EXPECT_EQ(info.mod->xxs[5].lps, 196);
  EXPECT_EQ(info.mod->xxs[5].lpe, 5802);
}

// Plays the song tick by tick as the show does: every position in turn, every row of each,
// the set-speed 0 at the very end changing nothing, and the song's end at about 145 s.
TEST_F(ModuleXmpTest, PlaysAllPositionsWithTheirTiming) {
  ASSERT_EQ(xmp_start_player(context_, 44100, 0), 0);
  std::vector<double> start(26, -1);
  int rows = 0, lastRow = -1, lastPos = -1;
  long samples = 0, clipped = 0;
  xmp_frame_info fi;
  while (xmp_play_frame(context_) == 0) {
    xmp_get_frame_info(context_, &fi);
    if (fi.loop_count > 0) break;
    if (fi.pos != lastPos) {
      ASSERT_EQ(fi.pos, lastPos + 1) << "positions out of order";
      start[fi.pos] = samples / 44100.0;
      lastPos = fi.pos;
      lastRow = -1;
    }
    if (fi.row != lastRow) {
      ASSERT_EQ(fi.row, lastRow + 1) << "position " << fi.pos + 1;
      ++rows;
      lastRow = fi.row;
      EXPECT_EQ(fi.speed, 6) << "position " << fi.pos + 1 << " row " << fi.row;
    }
    const auto* pcm = static_cast<const std::int16_t*>(fi.buffer);
    for (int i = 0; i < fi.buffer_size / 2; ++i) clipped += pcm[i] == 32767 || pcm[i] == -32768;
    samples += fi.buffer_size / 4;
  }
  EXPECT_EQ(rows, 26 * 64);
  EXPECT_EQ(lastPos, 25);
  EXPECT_NEAR(samples / 44100.0, 145.0, 1.0);
  EXPECT_NEAR(start[1] - start[0], 64.0 / 12.0, 0.01);
  EXPECT_NEAR(start[12] - start[11], 6.56, 0.05);   // the slow-down
  EXPECT_NEAR(start[13] - start[12], 10.35, 0.05);  // the crawl and the climb back
  EXPECT_EQ(clipped, 0);
}

}  // namespace
