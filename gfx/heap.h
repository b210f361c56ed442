// Heap requests of the scenes. A request that cannot be met ends the program at once
// with exit code 0 and no message.
#pragma once

#include <cstdint>

#include "gfx/block64.h"

// A block of `size` bytes viewed as a 64 KB block (a 65,535-byte request gets the whole
// 64 KB, as the heap gives it).
Block64 GetBlock(std::uint32_t size);
void FreeBlock(Block64& block, std::uint32_t size);

void* GetMem(std::uint32_t size);
void FreeMem(void* block, std::uint32_t size);

template <class T>
T* GetArray(std::uint32_t bytes) {
  return static_cast<T*>(GetMem(bytes));
}

// Total free heap, as the start-up memory check reads it.
std::uint32_t MemAvail();
