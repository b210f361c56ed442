// The module length rule over any bytes: it reads only the header, never past the bytes it
// is given, and its answer stays within what the layouts can ask for.
#include <cstddef>
#include <cstdint>

#include "machine/module_file.h"

namespace {

// The most a header can ask for: 256 patterns of 8 channels and 31 samples of 65,535 words.
constexpr std::uint64_t Largest = 1084 + 256ull * 64 * 8 * 4 + 31ull * 2 * 65535;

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
  // A file too short for any header needs the smaller one; any other at least one pattern.
  if (size < platform::OldModuleHeaderBytes) {
    Require(needed == platform::OldModuleHeaderBytes);
  } else {
    Require(needed >= platform::OldModuleHeaderBytes + 64 * 4 * 4);
  }
  return 0;
}
