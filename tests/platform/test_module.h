// A small four-channel module with a known tempo map, written on the fly for tests.
//
// Order list 0, 1, 0. Pattern 0: speed 3 at 125 BPM, a note every four rows on channel 1.
// Pattern 1: 150 BPM from row 0 and a pattern break at row 15, so it has 16 rows.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

inline std::string WriteTestModule(const std::string& path) {
  std::vector<std::uint8_t> mod(20, 0);  // title
  const char title[] = "test tune";
  std::copy(title, title + sizeof title - 1, mod.begin());
  constexpr int SampleWords = 16;
  for (int i = 0; i < 31; ++i) {
    std::uint8_t header[30] = {};
    if (i == 0) {
      header[22] = 0, header[23] = SampleWords;  // length in words
      header[25] = 64;                           // volume
      header[29] = SampleWords;                  // loop the whole sample
    } else {
      header[29] = 1;
    }
    mod.insert(mod.end(), header, header + 30);
  }
  mod.push_back(3);    // song length
  mod.push_back(127);  // restart
  std::uint8_t orders[128] = {0, 1, 0};
  mod.insert(mod.end(), orders, orders + 128);
  for (char c : std::string("M.K.")) mod.push_back(static_cast<std::uint8_t>(c));
  auto cell = [](int sample, int period, int effect, int param) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8)),
                                     static_cast<std::uint8_t>(period & 0xFF),
                                     static_cast<std::uint8_t>(((sample & 0x0F) << 4) | effect),
                                     static_cast<std::uint8_t>(param)};
  };
  for (int pattern = 0; pattern < 2; ++pattern) {
    for (int row = 0; row < 64; ++row) {
      for (int channel = 0; channel < 4; ++channel) {
        int sample = 0, period = 0, effect = 0, param = 0;
        if (channel == 0 && row % 4 == 0) sample = 1, period = row % 8 == 0 ? 428 : 320;
        if (channel == 1 && row == 0) effect = 0xF, param = pattern == 0 ? 3 : 150;
        if (channel == 2 && row == 0 && pattern == 0) effect = 0xF, param = 125;
        if (channel == 1 && row == 15 && pattern == 1) effect = 0xD, param = 0;
        const auto bytes = cell(sample, period, effect, param);
        mod.insert(mod.end(), bytes.begin(), bytes.end());
      }
    }
  }
  for (int i = 0; i < SampleWords * 2; ++i) mod.push_back(i < SampleWords ? 0x60 : 0xA0);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(mod.data()), static_cast<std::streamsize>(mod.size()));
  return path;
}
