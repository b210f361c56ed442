/*
 * Builds a MOD image in memory, zero-filled and then patched at fixed offsets, and writes it to
 * disk for the player to load. Notes go in first and the effects are merged into them; the sample
 * data follows the last pattern.
 */
#include "tests/support/test_module.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/temp_folder.h"

std::vector<std::uint8_t> BuildTestModule(const TestModule& module) {
  constexpr int Channels = 8, SampleBytes = 64;
  std::vector<std::uint8_t> file(1084 + module.Patterns * 64 * Channels * 4 + SampleBytes, 0);
  // Sample 1: 64 bytes, volume 64.
  file[20 + 22] = 0;
  file[20 + 23] = SampleBytes / 2;
  file[20 + 25] = 64;
  file[950] = static_cast<std::uint8_t>(module.Orders.size());
  for (size_t i = 0; i < module.Orders.size(); ++i) file[952 + i] = module.Orders[i];
  file[1080] = '8';
  file[1081] = 'C';
  file[1082] = 'H';
  file[1083] = 'N';
  auto cell = [&](int pattern, int row, int channel) {
    // A row is 8 cells of 4 bytes: pattern 1, row 0, channel 7 is cell 519, at 1084 + 2076 = 3160.
    return &file[1084 + ((pattern * 64 + row) * Channels + channel) * 4];
  };
  for (int p = 0; p < module.Patterns; ++p) {
    std::uint8_t* c = cell(p, 0, 0);
    c[0] = 0x01;  // period 428 (C-2) with sample 1
    c[1] = 0xAC;
    c[2] = 0x10;
  }
  for (const TestCell& t : module.Cells) {
    std::uint8_t* c = cell(t.Pattern, t.Row, t.Channel);
    // The high nibble belongs to the sample number, so it is kept for an effect that shares a
    // note's cell.
    c[2] = static_cast<std::uint8_t>((c[2] & 0xF0) | (t.Effect & 0x0F));
    c[3] = t.Parameter;
  }
  for (int i = 0; i < SampleBytes; ++i) {
    file[file.size() - SampleBytes + i] = static_cast<std::uint8_t>(i < SampleBytes / 2 ? 40 : -40);
  }
  return file;
}

std::string WriteTestModule(const TestModule& module) {
  // One folder for the modules of this run, removed when the test program ends.
  static const intro_test::TempFolder folder;
  static int written = 0;
  const std::string path = (folder / ("module-" + std::to_string(++written) + ".mod")).string();
  const std::vector<std::uint8_t> bytes = BuildTestModule(module);
  // The temporary stream closes at the end of this statement, so the file is flushed before its
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}
