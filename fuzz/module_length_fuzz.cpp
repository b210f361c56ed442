// The module length rule over any bytes: it reads only the header, never past the bytes it
// is given, and its answer stays within what the layouts can ask for.
#include <cstddef>
#include <cstdint>

#include "machine/module_file.h"

namespace {

// The most a header can ask for: 128 patterns of 32 channels (the tags of more than 4
// channels count no order entry above 127; FLT4 and the 15-sample layout count up to 256
// patterns of 4 channels, FLT8 128 of 8, less) and 31 samples of 65,535 words.
constexpr std::uint64_t Largest = 1084 + 128ull * 64 * 32 * 4 + 31ull * 2 * 65535;
// The least any module needs: the 31-sample header and one pattern of one channel (the
// 15-sample layout needs at least 600 + 1,024).
constexpr std::uint64_t Smallest = 1084 + 64 * 1 * 4;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t needed = platform::ModuleBytesNeeded(data, size);
  Require(needed >= platform::OldModuleHeaderBytes && needed <= Largest);
  // The answer depends on the header alone.
  if (size >= platform::ModuleHeaderBytes) {
    Require(platform::ModuleBytesNeeded(data, platform::ModuleHeaderBytes) == needed);
  }
  // A file is complete exactly when it holds what it needs.
  Require(platform::ModuleIsComplete(data, size) == (size >= needed));
  // A file too short for any header needs the smaller one; any other at least a module.
  if (size < platform::OldModuleHeaderBytes) {
    Require(needed == platform::OldModuleHeaderBytes);
  } else {
    Require(needed >= Smallest);
  }
  return 0;
}
