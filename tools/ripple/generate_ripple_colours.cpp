// Paints the colour scale of the ripple field: 256 colours from near-black through dark
// red and violet to a pale blue peak at 135-136, down through deep blue to black at
// 252-254, and pure blue at 255. Written as a 256x16 strip (column i shows colour i).
// Run by hand; its output is committed in assets/.
//
//   ripple_generate assets/ripple_colours.png
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "png_io.h"

namespace {

struct Key {
  int Index;
  double R, G, B;  // 6-bit levels
};

// The scale's shape; levels between keys follow a Catmull-Rom curve through them.
constexpr Key Keys[] = {
    {0, 1, 0, 0},      {24, 10, 1, 2},    {50, 20, 3, 9},    {76, 25, 6, 20},   {100, 24, 13, 34},
    {120, 25, 26, 47}, {135, 30, 38, 56}, {136, 30, 38, 56}, {150, 25, 35, 54}, {172, 15, 25, 46},
    {196, 9, 13, 34},  {220, 6, 5, 20},   {240, 2, 1, 7},    {252, 0, 0, 0},    {254, 0, 0, 0},
};

double Level(int i, double Key::*channel) {
  constexpr int n = sizeof Keys / sizeof Keys[0];
  int k = 0;
  while (k + 2 < n && Keys[k + 1].Index <= i) ++k;
  const Key& a = Keys[k];
  const Key& b = Keys[k + 1];
  const double t = std::clamp(static_cast<double>(i - a.Index) / (b.Index - a.Index), 0.0, 1.0);
  // Tangents from the neighbouring keys, scaled to this segment's length.
  auto slope = [&](int j) {
    const Key& before = Keys[std::max(j - 1, 0)];
    const Key& after = Keys[std::min(j + 1, n - 1)];
    if (after.Index == before.Index) return 0.0;
    return (after.*channel - before.*channel) / (after.Index - before.Index);
  };
  const double length = b.Index - a.Index;
  const double m0 = slope(k) * length, m1 = slope(k + 1) * length;
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * a.*channel + (t3 - 2 * t2 + t) * m0 +
         (-2 * t3 + 3 * t2) * b.*channel + (t3 - t2) * m1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ripple_generate OUTPUT.png\n");
    return 2;
  }
  IndexedImage image;
  image.Width = 256;
  image.Height = 16;
  image.BitDepth = 8;
  auto widen = [](int v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); };
  for (int i = 0; i < 256; ++i) {
    std::array<int, 3> level{};
    if (i == 255) {
      level = {0, 0, 63};
    } else {
      int c = 0;
      for (double Key::*channel : {&Key::R, &Key::G, &Key::B}) {
        level[c++] = std::clamp(static_cast<int>(std::lround(Level(i, channel))), 0, 63);
      }
    }
    image.Colours.push_back({widen(level[0]), widen(level[1]), widen(level[2])});
  }
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width; ++x) image.Pixels.push_back(static_cast<std::uint8_t>(x));
  }
  std::string error;
  if (!WriteIndexedPng(argv[1], image, error)) {
    std::fprintf(stderr, "ripple_generate: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
