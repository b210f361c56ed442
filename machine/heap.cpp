/*
 * Manages one arena through two maps keyed by offset, Free and Used, which between them cover its
 * Size bytes without overlap. HeapGet moves a piece from Free to Used; HeapRelease moves it back,
 * merged with its free neighbours. Until HeapReset has run, Free is empty and a request gets null.
 */
#include "machine/heap.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t Paragraph = 16;
constexpr std::uint32_t Slack = 65536;

struct Arena {
  std::vector<std::uint8_t> Memory;
  std::uint8_t* Base = nullptr;  // 16-byte aligned start
  std::uint32_t Size = 0;
  std::map<std::uint32_t, std::uint32_t> Free;  // offset -> length, no two adjacent
  std::map<std::uint32_t, std::uint32_t> Used;  // offset -> length
  std::uint32_t InUse = 0, Peak = 0;
};

Arena TheArena;

// A request of 65,535 gives 65,550 / 16 * 16 = 65,536; a multiple of 16 stays as it is.
std::uint32_t RoundUp(std::uint32_t size) {
  return (size + Paragraph - 1) / Paragraph * Paragraph;
}

}  // namespace

void HeapReset(std::uint32_t size) {
  Arena& a = TheArena;
  a.Size = size / Paragraph * Paragraph;
  // The extra paragraph lets Base move up by as much as 15 bytes for alignment with the whole
  // Slack still behind the arena.
  a.Memory.assign(a.Size + Slack + Paragraph, 0);
  const auto address = reinterpret_cast<std::uintptr_t>(a.Memory.data());
  a.Base = a.Memory.data() + (Paragraph - address % Paragraph) % Paragraph;
  a.Free.clear();
  a.Used.clear();
  if (a.Size > 0) a.Free[0] = a.Size;
  a.InUse = a.Peak = 0;
}

std::uint8_t* HeapGet(std::uint32_t size) {
  Arena& a = TheArena;
  // A request for 0 bytes still takes one paragraph, so no two blocks share an offset.
  const std::uint32_t length = RoundUp(std::max<std::uint32_t>(size, 1));
  for (auto it = a.Free.begin(); it != a.Free.end(); ++it) {
    if (it->second < length) continue;
    const std::uint32_t offset = it->first, rest = it->second - length;
    a.Free.erase(it);
    if (rest > 0) a.Free[offset + length] = rest;
    a.Used[offset] = length;
    a.InUse += length;
    a.Peak = std::max(a.Peak, a.InUse);
    return a.Base + offset;
  }
  return nullptr;
}

void HeapRelease(std::uint8_t* block, std::uint32_t size) {
  Arena& a = TheArena;
  // Only a block of this arena, released with the size it was obtained with.
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto base = reinterpret_cast<std::uintptr_t>(a.Base);
  const auto offset = static_cast<std::uint32_t>(address - base);
  const auto used = address < base ? a.Used.end() : a.Used.find(offset);
  if (used == a.Used.end() || used->second != RoundUp(std::max<std::uint32_t>(size, 1))) {
    throw std::logic_error("heap block released with a size it was not obtained with");
  }
  std::uint32_t start = offset, length = used->second;
  a.Used.erase(used);
  a.InUse -= length;
  auto next = a.Free.lower_bound(start);
  if (next != a.Free.end() && next->first == start + length) {
    length += next->second;
    // The iterator now stands at the area after the merged one, so std::prev below still finds the
    // area before the block.
    next = a.Free.erase(next);
  }
  if (next != a.Free.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      length += previous->second;
      a.Free.erase(previous);
    }
  }
  // Releasing 16 bytes at 32 between free areas 0-31 and 48-95 first gives length 64, then start 0
  // and length 96.
  a.Free[start] = length;
}

std::uint32_t HeapMemAvail() {
  std::uint32_t total = 0;
  for (const auto& [offset, length] : TheArena.Free) total += length;
  return total;
}

std::uint32_t HeapMaxAvail() {
  std::uint32_t largest = 0;
  for (const auto& [offset, length] : TheArena.Free) largest = std::max(largest, length);
  return largest;
}

std::uint32_t HeapInUse() {
  return TheArena.InUse;
}
std::uint32_t HeapPeak() {
  return TheArena.Peak;
}

}  // namespace platform
