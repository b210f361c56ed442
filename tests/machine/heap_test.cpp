// The heap arena: paragraph rounding, first fit, merging of released blocks, and the
// accounting that the memory check and the scenes rely on.
#include "machine/heap.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace platform;

TEST(Heap, HoldsTheShowsLargestMomentAndNoMore) {
  HeapReset(327008);
  EXPECT_EQ(HeapMemAvail(), 327008u);
  // ScreenBuffer and scene D's blocks: four 65,535-byte requests and one of 64,000.
  std::uint8_t* blocks[5];
  for (int i = 0; i < 4; ++i) ASSERT_NE(blocks[i] = HeapGet(65535), nullptr);
  ASSERT_NE(blocks[4] = HeapGet(64000), nullptr);
  EXPECT_EQ(HeapInUse(), 326144u);
  EXPECT_EQ(HeapMemAvail(), 327008u - 326144u);
  EXPECT_EQ(HeapGet(65535), nullptr);
  for (int i = 0; i < 4; ++i) HeapRelease(blocks[i], 65535);
  HeapRelease(blocks[4], 64000);
  EXPECT_EQ(HeapMaxAvail(), 327008u);
  EXPECT_EQ(HeapPeak(), 326144u);
}

TEST(Heap, BlocksAreParagraphAlignedAndFollowedBySixtyFourKilobytes) {
  HeapReset(1000);
  std::uint8_t* a = HeapGet(1);
  std::uint8_t* b = HeapGet(17);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(b - a, 16);
  EXPECT_EQ(HeapInUse(), 48u);
  b[65535] = 1;  // within the arena's memory, whatever the block's size
}

TEST(Heap, ReleasedNeighboursMergeAndFirstFitTakesTheLowest) {
  HeapReset(4096);
  std::uint8_t* a = HeapGet(1024);
  std::uint8_t* b = HeapGet(1024);
  std::uint8_t* c = HeapGet(1024);
  HeapRelease(a, 1024);
  HeapRelease(c, 1024);
  EXPECT_EQ(HeapMaxAvail(), 2048u);  // c merged with the free tail
  EXPECT_EQ(HeapGet(512), a);
  HeapRelease(b, 1024);
  EXPECT_EQ(HeapMaxAvail(), 4096u - 512u);
}

TEST(Heap, ReleaseWithAnotherSizeIsRefused) {
  HeapReset(4096);
  std::uint8_t* a = HeapGet(100);
  EXPECT_THROW(HeapRelease(a, 300), std::logic_error);
  EXPECT_THROW(HeapRelease(a + 16, 100), std::logic_error);
}

}  // namespace
