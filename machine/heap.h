// The program's heap: an arena of a fixed size reserved at load (327,008 bytes), handed out
// in 16-byte paragraphs, first fit from the lowest address, as the DOS-era runtime did.
// Every block is followed by at least 64 KB of addressable memory, so a 16-bit offset
// from a block's start never leaves the arena.
#pragma once

#include <cstdint>

namespace platform {

void HeapReset(std::uint32_t size);
// A block of `size` bytes (rounded up to whole paragraphs), or null when no free area is
// large enough.
std::uint8_t* HeapGet(std::uint32_t size);
// Releases a block with the size it was obtained with.
void HeapRelease(std::uint8_t* block, std::uint32_t size);

std::uint32_t HeapMemAvail();  // all free bytes
std::uint32_t HeapMaxAvail();  // the largest free area
std::uint32_t HeapInUse();     // bytes held in blocks now
std::uint32_t HeapPeak();      // the most bytes held at once since HeapReset

}  // namespace platform
