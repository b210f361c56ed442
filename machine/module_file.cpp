#include "machine/module_file.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::size_t TagOffset = 1080;
constexpr std::size_t SampleHeaderBytes = 30;
constexpr std::size_t FirstSampleHeader = 20;
constexpr std::size_t OrderEntries = 128;
constexpr std::uint64_t RowsPerPattern = 64;
constexpr std::uint64_t BytesPerCell = 4;

// Channels named by the tag, for the tags the player reads as the 31-sample layout with
// plain patterns; 0 for the 15-sample layout.
int ChannelsOfTag(const std::uint8_t* tag) {
  const auto is = [tag](const char* name) { return std::memcmp(tag, name, 4) == 0; };
  const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
  for (const char* four : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "TDZ4", "LARD", "NSMS"}) {
    if (is(four)) return 4;
  }
  if (is("CD61")) return 6;
  if (is("OCTA") || is("CD81")) return 8;
  // TDZ1 to TDZ3, 1CHN to 9CHN, 10CH to 99CH.
  if (std::memcmp(tag, "TDZ", 3) == 0 && digit(tag[3]) >= 1) return digit(tag[3]);
  if (std::memcmp(tag + 1, "CHN", 3) == 0 && digit(tag[0]) >= 1) return digit(tag[0]);
  if (std::memcmp(tag + 2, "CH", 2) == 0 && digit(tag[0]) >= 1 && digit(tag[1]) >= 0) {
    return 10 * digit(tag[0]) + digit(tag[1]);
  }
  return 0;
}

}  // namespace

std::uint64_t ModuleBytesNeeded(const std::uint8_t* bytes, std::size_t size) {
  int channels = size >= ModuleHeaderBytes ? ChannelsOfTag(bytes + TagOffset) : 0;
  const int samples = channels ? 31 : 15;
  if (!channels) channels = 4;
  const std::size_t header = samples == 31 ? ModuleHeaderBytes : OldModuleHeaderBytes;
  if (size < header) return header;
  std::uint64_t needed = header;
  for (int i = 0; i < samples; ++i) {
    const std::uint8_t* length = bytes + FirstSampleHeader + SampleHeaderBytes * i + 22;
    const std::uint64_t words = static_cast<std::uint64_t>(length[0]) << 8 | length[1];
    // A sample of 1 or 2 words has no data in the file.
    if (words > 2) needed += 2 * words;
  }
  const std::uint8_t* orders = bytes + FirstSampleHeader + SampleHeaderBytes * samples + 2;
  const std::uint64_t patterns = *std::max_element(orders, orders + OrderEntries) + 1u;
  needed += patterns * RowsPerPattern * static_cast<std::uint64_t>(channels) * BytesPerCell;
  return needed;
}

}  // namespace platform
