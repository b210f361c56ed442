// The tests' module reader on any bytes: whatever the file, it reads inside it and gives
// what the layout says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/music/mod_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const modreader::Module m =
      modreader::Parse(std::string(reinterpret_cast<const char*>(data), size));
  if (size < 1084) {
    if (!m.patterns.empty() || !m.tag.empty()) __builtin_trap();
    return 0;
  }
  // Every pattern read lies inside the file, and no more are read than the order table names.
  int highest = 0;
  for (const int pattern : m.order) highest = pattern > highest ? pattern : highest;
  if (m.patterns.size() > static_cast<std::size_t>(highest) + 1) __builtin_trap();
  if (1084 + m.patterns.size() * 2048 > size) __builtin_trap();
  for (const auto& pattern : m.patterns) {
    for (const auto& row : pattern) {
      for (const auto& cell : row) {
        if (cell.sample > 255 || cell.period > 0xFFF || cell.effect > 15 || cell.param > 255) {
          __builtin_trap();
        }
      }
    }
  }
  return 0;
}
