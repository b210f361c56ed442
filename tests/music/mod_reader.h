// A small reader of 31-sample, 8-channel modules for the music's tests: it takes the bytes
// apart by the layout, independently of the composer and of any player.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace modreader {

struct Cell {
  int sample = 0;
  int period = 0;
  int effect = 0;
  int param = 0;
};

using Row = std::array<Cell, 8>;
using Pattern = std::array<Row, 64>;

struct SampleHeader {
  std::string name;  // 22 raw bytes
  int lengthWords = 0;
  int finetune = 0;
  int volume = 0;
  int loopStartWords = 0;
  int loopLengthWords = 0;
  std::string raw;  // all 30 bytes
};

struct Module {
  std::string bytes;
  std::string title;  // 20 raw bytes
  std::array<SampleHeader, 31> samples;
  int songLength = 0;
  int restart = 0;
  std::array<int, 128> order{};
  std::string tag;
  std::vector<Pattern> patterns;
};

inline int Word(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) << 8 | static_cast<std::uint8_t>(b[at + 1]);
}

// Takes the module's bytes apart; a file too short for the header gives an empty module,
// and patterns that the file does not hold in full are left out.
inline Module Parse(std::string bytes) {
  Module m;
  m.bytes = std::move(bytes);
  const std::string& b = m.bytes;
  if (b.size() < 1084) return m;
  m.title = b.substr(0, 20);
  for (std::size_t s = 0; s < 31; ++s) {
    const std::size_t h = 20 + 30 * s;
    SampleHeader& sh = m.samples[s];
    sh.raw = b.substr(h, 30);
    sh.name = b.substr(h, 22);
    sh.lengthWords = Word(b, h + 22);
    sh.finetune = static_cast<std::uint8_t>(b[h + 24]) & 0x0f;
    sh.volume = static_cast<std::uint8_t>(b[h + 25]);
    sh.loopStartWords = Word(b, h + 26);
    sh.loopLengthWords = Word(b, h + 28);
  }
  m.songLength = static_cast<std::uint8_t>(b[950]);
  m.restart = static_cast<std::uint8_t>(b[951]);
  int highest = 0;
  for (std::size_t i = 0; i < 128; ++i) {
    m.order[i] = static_cast<std::uint8_t>(b[952 + i]);
    if (m.order[i] > highest) highest = m.order[i];
  }
  m.tag = b.substr(1080, 4);
  for (int p = 0; p <= highest; ++p) {
    const std::size_t base = 1084 + static_cast<std::size_t>(p) * 2048;
    if (base + 2048 > b.size()) break;
    Pattern pat;
    for (std::size_t r = 0; r < 64; ++r) {
      for (std::size_t c = 0; c < 8; ++c) {
        const std::size_t at = base + 32 * r + 4 * c;
        const int b0 = static_cast<std::uint8_t>(b[at]), b1 = static_cast<std::uint8_t>(b[at + 1]);
        const int b2 = static_cast<std::uint8_t>(b[at + 2]),
                  b3 = static_cast<std::uint8_t>(b[at + 3]);
        pat[r][c] = Cell{(b0 & 0xf0) | (b2 >> 4), (b0 & 0x0f) << 8 | b1, b2 & 0x0f, b3};
      }
    }
    m.patterns.push_back(pat);
  }
  return m;
}

inline Module Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace modreader
