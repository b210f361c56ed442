#include "machine/leftovers.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace platform {
namespace {

constexpr int Slots = 16;
constexpr std::size_t LongestPath = 4095;

struct Slot {
  // A slot's path is complete before it is marked used and is not read after it is freed,
  // so a handler that runs between two steps sees either nothing or a whole path.
  std::atomic<bool> Used{false};
  char Path[LongestPath + 1];
};

Slot Leftovers[Slots];

}  // namespace

int RememberLeftover(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length > LongestPath) return -1;
  for (int i = 0; i < Slots; ++i) {
    Slot& slot = Leftovers[i];
    if (slot.Used.load()) continue;
    std::memcpy(slot.Path, path, length + 1);
    slot.Used.store(true);
    return i;
  }
  return -1;
}

void ForgetLeftover(int slot) {
  if (slot >= 0 && slot < Slots) Leftovers[slot].Used.store(false);
}

void RemoveLeftovers() {
  for (Slot& slot : Leftovers) {
    if (slot.Used.load()) unlink(slot.Path);
  }
}

}  // namespace platform
