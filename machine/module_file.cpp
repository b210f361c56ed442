#include "machine/module_file.h"

#include <cstring>
#include <initializer_list>

namespace platform {
namespace {

constexpr std::size_t TagOffset = 1080;
constexpr std::size_t SampleHeaderBytes = 30;
constexpr std::size_t FirstSampleHeader = 20;
constexpr std::size_t OrderEntries = 128;
constexpr std::uint64_t RowsPerPattern = 64;
constexpr std::uint64_t BytesPerCell = 4;

// How libxmp reads the patterns of a module: how many channels, and which order table
// entries count towards the number of stored patterns.
struct Layout {
  int Samples = 15;
  int Channels = 4;
  enum { EveryEntry, UpToFirstAbove127, HalfOfEveryEntry } Patterns = EveryEntry;
};

// The layout libxmp reads by the tag at offset 1080: its Protracker loader's tags, the
// Startrekker tags (FLT8 stores each pattern as two 4-channel halves, numbered two by two
// in the order table), and for any other tag the 15-sample layout.
Layout LayoutOfTag(const std::uint8_t* tag) {
  const auto is = [tag](const char* name) { return std::memcmp(tag, name, 4) == 0; };
  const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
  const auto tracker = [](int channels) { return Layout{31, channels, Layout::UpToFirstAbove127}; };
  for (const char* four : {"M.K.", "M!K!", "M&K!", "N.T.", "TDZ4", "FA04", "NSMS"}) {
    if (is(four)) return tracker(4);
  }
  if (is("6CHN") || is("CD61") || is("FA06")) return tracker(6);
  if (is("8CHN") || is("CD81") || is("FA08")) return tracker(8);
  // 1CHN to 9CHN, 01CH to 32CH.
  if (std::memcmp(tag + 1, "CHN", 3) == 0 && digit(tag[0]) >= 1) return tracker(digit(tag[0]));
  if (std::memcmp(tag + 2, "CH", 2) == 0 && digit(tag[0]) >= 0 && digit(tag[1]) >= 0) {
    const int channels = 10 * digit(tag[0]) + digit(tag[1]);
    if (channels >= 1 && channels <= 32) return tracker(channels);
  }
  if ((std::memcmp(tag, "FLT", 3) == 0 || std::memcmp(tag, "EXO", 3) == 0) &&
      (tag[3] == '4' || tag[3] == '8' || tag[3] == 'M')) {
    if (tag[3] == '4') return Layout{31, 4, Layout::EveryEntry};
    return Layout{31, 8, Layout::HalfOfEveryEntry};
  }
  return Layout{};
}

// The number of stored patterns: one more than the highest order table entry that counts.
std::uint64_t StoredPatterns(const std::uint8_t* orders, const Layout& layout) {
  int highest = 0;
  for (std::size_t i = 0; i < OrderEntries; ++i) {
    int entry = orders[i];
    // An entry above 127 is junk to the Protracker loader: it and the ones after it count
    // for nothing.
    if (layout.Patterns == Layout::UpToFirstAbove127 && entry > 127) break;
    if (layout.Patterns == Layout::HalfOfEveryEntry) entry >>= 1;
    if (entry > highest) highest = entry;
  }
  return static_cast<std::uint64_t>(highest) + 1;
}

}  // namespace

std::uint64_t ModuleBytesNeeded(const std::uint8_t* bytes, std::size_t size) {
  const Layout layout = size >= ModuleHeaderBytes ? LayoutOfTag(bytes + TagOffset) : Layout{};
  const std::size_t header = layout.Samples == 31 ? ModuleHeaderBytes : OldModuleHeaderBytes;
  if (size < header) return header;
  std::uint64_t needed = header;
  for (int i = 0; i < layout.Samples; ++i) {
    const std::uint8_t* length = bytes + FirstSampleHeader + SampleHeaderBytes * i + 22;
    needed += 2 * (static_cast<std::uint64_t>(length[0]) << 8 | length[1]);
  }
  const std::uint8_t* orders = bytes + FirstSampleHeader + SampleHeaderBytes * layout.Samples + 2;
  needed += StoredPatterns(orders, layout) * RowsPerPattern *
            static_cast<std::uint64_t>(layout.Channels) * BytesPerCell;
  return needed;
}

}  // namespace platform
