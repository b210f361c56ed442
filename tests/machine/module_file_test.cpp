// The size a module file needs by its own header: layout by tag, stored patterns, samples.
#include "machine/module_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/test_module.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A header of the 31-sample layout with `tag`, the given order table entries and sample
// lengths (in words); its sample data are not there.
Bytes Header31(const char* tag, std::vector<std::uint8_t> orders, std::vector<int> words) {
  Bytes b(1084, 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    b[20 + 30 * i + 22] = static_cast<std::uint8_t>(words[i] >> 8);
    b[20 + 30 * i + 23] = static_cast<std::uint8_t>(words[i]);
  }
  b[950] = 1;
  std::copy(orders.begin(), orders.end(), b.begin() + 952);
  std::memcpy(&b[1080], tag, 4);
  return b;
}

std::uint64_t Needed(const Bytes& b) {
  return platform::ModuleBytesNeeded(b.data(), b.size());
}

TEST(ModuleFile, NeedsItsHeaderPatternsAndSamples) {
  const struct {
    const char* Tag;
    std::uint64_t PatternBytes;
  } tags[] = {{"M.K.", 1024}, {"M!K!", 1024}, {"FLT4", 1024}, {"4CHN", 1024},
              {"TDZ2", 512},  {"6CHN", 1536}, {"CD61", 1536}, {"8CHN", 2048},
              {"OCTA", 2048}, {"CD81", 2048}, {"10CH", 2560}, {"32CH", 8192}};
  for (const auto& t : tags) {
    SCOPED_TRACE(t.Tag);
    // Three stored patterns (highest entry 2), samples of 100 and 3 words.
    EXPECT_EQ(Needed(Header31(t.Tag, {0, 2, 1}, {100, 3})), 1084 + 3 * t.PatternBytes + 206);
  }
  // The whole order table counts, not only the positions played (song length 1 here).
  Bytes beyond = Header31("8CHN", {0}, {});
  beyond[952 + 127] = 9;
  EXPECT_EQ(Needed(beyond), 1084 + 10 * 2048u);
  // A sample of 1 or 2 words has no data; the longest length field counts whole.
  EXPECT_EQ(Needed(Header31("M.K.", {0}, {1, 2, 0})), 1084 + 1024u);
  EXPECT_EQ(Needed(Header31("M.K.", {0}, std::vector<int>(31, 0xFFFF))),
            1084 + 1024 + 31 * 131070u);
}

// Any other tag, and a file too short to hold one, mean the old 15-sample layout: a header
// of 600 bytes, the order table at 472, four channels.
TEST(ModuleFile, OtherTagsMeanTheFifteenSampleLayout) {
  Bytes old(1084, 0);
  old[20 + 22 + 1] = 50;        // sample 1: 50 words
  old[20 + 30 * 14 + 23] = 10;  // sample 15: 10 words
  old[472 + 5] = 3;
  std::memcpy(&old[1080], "XYZ!", 4);
  const std::uint64_t expected = 600 + 4 * 1024 + 100 + 20;
  EXPECT_EQ(Needed(old), expected);
  old.resize(700);  // no tag: the same layout
  EXPECT_EQ(Needed(old), expected);
  // Shorter than a header: at least the header.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{599}}) {
    old.resize(size);
    EXPECT_EQ(Needed(old), 600u) << size;
  }
}

// The show's module needs exactly its own bytes: one byte less is incomplete. So is a test
// module, and more bytes than needed are fine.
TEST(ModuleFile, ShowsModuleIsExactlyComplete) {
  std::ifstream in(INTRO_MODULE_PATH, std::ios::binary);
  Bytes module{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(module.size(), 74832u);
  EXPECT_EQ(Needed(module), 74832u);
  EXPECT_TRUE(platform::ModuleIsComplete(module.data(), module.size()));
  EXPECT_FALSE(platform::ModuleIsComplete(module.data(), module.size() - 1));
  Bytes test = BuildTestModule({{0, 1, 0}, 2, {}});
  EXPECT_TRUE(platform::ModuleIsComplete(test.data(), test.size()));
  test.push_back(0);
  EXPECT_TRUE(platform::ModuleIsComplete(test.data(), test.size()));
}

}  // namespace
