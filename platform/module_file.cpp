/*
 * Computes how many bytes a module file must hold for its header, its declared samples and the
 * patterns its order list names, taking the layout from the tag.
 */
#include "platform/module_file.h"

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

// Channels named by the tag; 0 for the 15-sample layout.
int ChannelsOfTag(const std::uint8_t* tag) {
  const auto is = [tag](const char* name) { return std::memcmp(tag, name, 4) == 0; };
  if (is("M.K.") || is("FLT4")) return 4;
  if (is("6CHN")) return 6;
  if (is("8CHN") || is("OCTA")) return 8;
  return 0;
}

}  // namespace

std::uint64_t ModuleBytesNeeded(const std::uint8_t* bytes, std::size_t size) {
  // The tag is read only when the file is long enough; a shorter file is treated as the 15-sample
  // layout.
  int channels = size >= ModuleHeaderBytes ? ChannelsOfTag(bytes + TagOffset) : 0;
  const int samples = channels ? 31 : 15;
  if (!channels) channels = 4;
  const std::size_t header = samples == 31 ? ModuleHeaderBytes : OldModuleHeaderBytes;
  if (size < header) return header;
  std::uint64_t needed = header;
  for (int i = 0; i < samples; ++i) {
    const std::uint8_t* length = bytes + FirstSampleHeader + SampleHeaderBytes * i + 22;
    // Lengths are big-endian counts of 16-bit words: bytes 01 00 give 256 words, so 512 bytes.
    const std::uint64_t words = static_cast<std::uint64_t>(length[0]) << 8 | length[1];
    // A sample of 1 or 2 words has no data in the file.
    if (words > 2) needed += 2 * words;
  }
  const std::uint8_t* orders = bytes + FirstSampleHeader + SampleHeaderBytes * samples + 2;
  // Patterns count from 0, and all 128 entries are searched. A highest entry of 3 means 4
  // patterns, which with 4 channels take 4 * 64 * 4 * 4 = 4096 bytes.
  const std::uint64_t patterns = *std::max_element(orders, orders + OrderEntries) + 1u;
  needed += patterns * RowsPerPattern * static_cast<std::uint64_t>(channels) * BytesPerCell;
  return needed;
}

}  // namespace platform
