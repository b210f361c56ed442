/*
 * Passes memory requests on to the platform heap and turns its null answer into a ProgramEnd
 * exception, so callers need no check.
 */
#include "gfx/heap.h"

#include "machine/heap.h"
#include "machine/machine.h"

void* GetMem(std::uint32_t size) {
  std::uint8_t* block = platform::HeapGet(size);
  if (!block) throw platform::ProgramEnd{0};
  return block;
}

void FreeMem(void* block, std::uint32_t size) {
  platform::HeapRelease(static_cast<std::uint8_t*>(block), size);
}

Block64 GetBlock(std::uint32_t size) {
  return Block64(static_cast<std::uint8_t*>(GetMem(size)));
}

void FreeBlock(Block64& block, std::uint32_t size) {
  FreeMem(block.Base(), size);
  // The caller's view becomes null and tests false.
  block = Block64();
}

std::uint32_t MemAvail() {
  return platform::HeapMemAvail();
}
