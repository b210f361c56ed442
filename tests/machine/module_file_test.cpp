// The size a module file needs by its own header: layout by tag, stored patterns, samples,
// as libxmp reads them.
#include "machine/module_file.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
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
  } tags[] = {{"M.K.", 1024}, {"M!K!", 1024}, {"M&K!", 1024}, {"N.T.", 1024}, {"FLT4", 1024},
              {"EXO4", 1024}, {"TDZ4", 1024}, {"FA04", 1024}, {"NSMS", 1024}, {"1CHN", 256},
              {"3CHN", 768},  {"4CHN", 1024}, {"01CH", 256},  {"6CHN", 1536}, {"CD61", 1536},
              {"FA06", 1536}, {"8CHN", 2048}, {"CD81", 2048}, {"FA08", 2048}, {"10CH", 2560},
              {"32CH", 8192}};
  for (const auto& t : tags) {
    SCOPED_TRACE(t.Tag);
    // Three stored patterns (highest entry 2), samples of 100, 3 and 1 words.
    EXPECT_EQ(Needed(Header31(t.Tag, {0, 2, 1}, {100, 3, 1})), 1084 + 3 * t.PatternBytes + 208);
  }
  // The whole order table counts, not only the positions played (song length 1 here).
  Bytes beyond = Header31("8CHN", {0}, {});
  beyond[952 + 127] = 9;
  EXPECT_EQ(Needed(beyond), 1084 + 10 * 2048u);
  // The longest length field counts whole.
  EXPECT_EQ(Needed(Header31("M.K.", {0}, std::vector<int>(31, 0xFFFF))),
            1084 + 1024 + 31 * 131070u);
}

// The Protracker tags count the order entries up to the first one above 127 (junk to the
// player), FLT4 counts every entry, and FLT8 each entry halved: its patterns are stored as
// pairs of 4-channel halves, 2,048 bytes a pair.
TEST(ModuleFile, OrderEntriesCountAsThePlayerReadsThem) {
  EXPECT_EQ(Needed(Header31("M.K.", {0, 3, 200, 9}, {})), 1084 + 4 * 1024u);
  EXPECT_EQ(Needed(Header31("8CHN", {200, 9}, {})), 1084 + 2048u);
  EXPECT_EQ(Needed(Header31("FLT4", {0, 3, 200}, {})), 1084 + 201 * 1024u);
  EXPECT_EQ(Needed(Header31("FLT8", {0, 2, 6}, {})), 1084 + 4 * 2048u);
  EXPECT_EQ(Needed(Header31("FLT8", {0, 255}, {})), 1084 + 128 * 2048u);
  EXPECT_EQ(Needed(Header31("FLTM", {0, 3}, {})), 1084 + 2 * 2048u);
}

// Any other tag, and a file too short to hold one, mean the old 15-sample layout: a header
// of 600 bytes, the order table at 472, four channels. So do the tags the player does not
// take (33CH and more, 0CHN, 00CH, OCTA).
TEST(ModuleFile, OtherTagsMeanTheFifteenSampleLayout) {
  Bytes old(1084, 0);
  old[20 + 22 + 1] = 50;        // sample 1: 50 words
  old[20 + 30 * 14 + 23] = 10;  // sample 15: 10 words
  old[472 + 5] = 3;
  const std::uint64_t expected = 600 + 4 * 1024 + 100 + 20;
  for (const char* tag : {"XYZ!", "33CH", "99CH", "0CHN", "00CH", "OCTA", "FLT5"}) {
    std::memcpy(&old[1080], tag, 4);
    EXPECT_EQ(Needed(old), expected) << tag;
  }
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

// A whole module: `patterns` stored patterns of `patternBytes` each, a note of sample 1 at
// the start of each, and every sample's data. 31 samples with a tag, or 15 without.
Bytes WholeModule(const char* tag, std::vector<std::uint8_t> orders, int patterns, int patternBytes,
                  std::vector<int> words) {
  const std::size_t samples = tag ? 31 : 15, header = tag ? 1084 : 600;
  Bytes b(header, 0);
  const char title[] = "length rule";
  std::memcpy(b.data(), title, sizeof title - 1);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::uint8_t* h = &b[20 + 30 * i];
    std::memcpy(h, "sample", 6);
    h[22] = static_cast<std::uint8_t>(words[i] >> 8);
    h[23] = static_cast<std::uint8_t>(words[i]);
    h[25] = 40;  // volume
    h[29] = 1;   // no loop
  }
  std::uint8_t* order = &b[20 + 30 * samples];
  order[0] = static_cast<std::uint8_t>(orders.size());
  std::copy(orders.begin(), orders.end(), order + 2);
  if (tag) std::memcpy(&b[1080], tag, 4);
  for (int p = 0; p < patterns; ++p) {
    Bytes pattern(static_cast<std::size_t>(patternBytes), 0);
    const std::uint8_t note[] = {0x01, 0xAC, 0x10, 0x00};  // sample 1, period 428
    std::copy(note, note + 4, pattern.begin());
    b.insert(b.end(), pattern.begin(), pattern.end());
  }
  for (const int w : words) {
    for (int i = 0; i < 2 * w; ++i) b.push_back(static_cast<std::uint8_t>(i % 2 ? 30 : -30));
  }
  return b;
}

// Whether libxmp loads the bytes with every sample whole: the player refuses a module whose
// samples are missing their data, and a shortened sample is a lost part of the music.
bool LibxmpLoadsWhole(const Bytes& b, int* channels) {
  const xmp_context context = xmp_create_context();
  bool whole = xmp_load_module_from_memory(context, b.data(), static_cast<long>(b.size())) == 0;
  if (whole) {
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    *channels = info.mod->chn;
    const std::size_t samples = info.mod->smp;
    for (std::size_t i = 0; i < samples; ++i) {
      const std::uint8_t* h = &b[20 + 30 * i + 22];
      const int length = 2 * (h[0] << 8 | h[1]);
      whole = whole && info.mod->xxs[i].len == length &&
              (length == 0 || info.mod->xxs[i].data != nullptr);
    }
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return whole;
}

// The rule takes a module exactly when libxmp loads it whole, for every layout: the file as
// written, and one byte short. libopenmpt, another player, reads each whole module with the
// same channels.
TEST(ModuleFile, TakesWhatThePlayerLoadsWhole) {
  const struct {
    const char* Name;
    Bytes Module;
    int Channels;
  } cases[] = {
      {"M.K.", WholeModule("M.K.", {0, 1}, 2, 1024, {100, 3}), 4},
      // A junk entry past the song length: the player ignores it and what follows.
      {"M.K. with a junk entry", WholeModule("M.K.", {0, 1, 0, 200, 9}, 2, 1024, {100}), 4},
      {"1CHN", WholeModule("1CHN", {0, 1}, 2, 256, {100}), 1},
      {"2CHN", WholeModule("2CHN", {0}, 1, 512, {100}), 2},
      {"3CHN", WholeModule("3CHN", {0}, 1, 768, {100}), 3},
      {"6CHN", WholeModule("6CHN", {1, 0}, 2, 1536, {100}), 6},
      {"8CHN", WholeModule("8CHN", {0}, 1, 2048, {100, 16}), 8},
      {"CD81", WholeModule("CD81", {0}, 1, 2048, {100}), 8},
      {"12CH", WholeModule("12CH", {0}, 1, 3072, {100}), 12},
      {"32CH", WholeModule("32CH", {0}, 1, 8192, {100}), 32},
      {"FLT4", WholeModule("FLT4", {0, 2}, 3, 1024, {100}), 4},
      // Positions 0, 2 and 4 play the pairs 0, 1 and 2.
      {"FLT8", WholeModule("FLT8", {0, 2, 4}, 3, 2048, {100, 40}), 8},
      // Samples of 1 and 2 words have their data in the file too.
      {"M.K. with tiny samples", WholeModule("M.K.", {0}, 1, 1024, {1, 2, 100}), 4},
      {"15 samples", WholeModule(nullptr, {0, 1}, 2, 1024, {100, 20}), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes& whole = c.Module;
    EXPECT_EQ(Needed(whole), whole.size());
    int channels = 0;
    EXPECT_TRUE(LibxmpLoadsWhole(whole, &channels));
    EXPECT_EQ(channels, c.Channels);
    const Bytes cut(whole.begin(), whole.end() - 1);
    EXPECT_FALSE(platform::ModuleIsComplete(cut.data(), cut.size()));
    EXPECT_FALSE(LibxmpLoadsWhole(cut, &channels));
    if (std::strcmp(c.Name, "15 samples") != 0) {
      const openmpt::module other(reinterpret_cast<const char*>(whole.data()), whole.size());
      EXPECT_EQ(other.get_num_channels(), c.Channels);
    }
  }
}

}  // namespace
