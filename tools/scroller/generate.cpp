// Draws the scroller image: a greeting in large bold letters riding a gentle wave, 2790 x 200,
// written as a 1-bit PNG (index 1: the cloud shows, index 0: the picture shows).
//
//   scroller_art OUTPUT.png
//
// The letters are strokes of a round pen along polylines on a grid 6 units tall; each image
// column is then shifted down by a sine of its position.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "png_io.h"

namespace {

constexpr int Width = 2790;
constexpr int Height = 200;
// The author's greeting to the party the show was made for.
constexpr const char* Message = "HI LUMORA 95!";

constexpr double Unit = 13.5;      // pixels per grid unit: 6 units tall
constexpr double Pen = 14;         // the pen's radius
constexpr double Gap = 16;         // between two letters
constexpr double SpaceWidth = 44;  // a word space
constexpr double FirstColumn = 360;
constexpr double WaveHeight = 15;  // rows up and down
constexpr double WaveLength = 760;

struct Point {
  double X, Y;
};
using Stroke = std::vector<Point>;
struct Glyph {
  double Width;  // in grid units, the pen excluded
  std::vector<Stroke> Strokes;
};

const std::map<char, Glyph>& Font() {
  static const std::map<char, Glyph> font = {
      {'A', {4, {{{0, 6}, {0, 1.5}, {1.5, 0}, {2.5, 0}, {4, 1.5}, {4, 6}}, {{0, 3.5}, {4, 3.5}}}}},
      {'B',
       {4,
        {{{0, 3},
          {3, 3},
          {4, 4},
          {4, 5},
          {3, 6},
          {0, 6},
          {0, 0},
          {2.7, 0},
          {3.7, 1},
          {3.7, 2},
          {2.7, 3}}}}},
      {'C', {4, {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}}}}},
      {'D', {4, {{{0, 0}, {0, 6}, {2.5, 6}, {4, 4.5}, {4, 1.5}, {2.5, 0}, {0, 0}}}}},
      {'E', {3.6, {{{3.6, 0}, {0, 0}, {0, 6}, {3.6, 6}}, {{0, 3}, {3, 3}}}}},
      {'F', {3.6, {{{3.6, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}}}},
      {'G',
       {4,
        {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 3.4}, {2.2, 3.4}}}}},
      {'H', {4, {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}}}},
      {'I', {0, {{{0, 0}, {0, 6}}}}},
      {'J', {4, {{{4, 0}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}}},
      {'K', {4, {{{0, 0}, {0, 6}}, {{4, 0}, {0, 3.6}}, {{1.6, 2.3}, {4, 6}}}}},
      {'L', {3.6, {{{0, 0}, {0, 6}, {3.6, 6}}}}},
      {'M', {5, {{{0, 6}, {0, 0}, {2.5, 3}, {5, 0}, {5, 6}}}}},
      {'N', {4, {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}}},
      {'O', {4, {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}}}},
      {'P', {4, {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}}}},
      {'Q',
       {4,
        {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}},
         {{2.6, 4.4}, {4.2, 6}}}}},
      {'R', {4, {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{2.2, 3}, {4, 6}}}}},
      {'S',
       {4,
        {{{4, 1},
          {3, 0},
          {1, 0},
          {0, 1},
          {0, 2},
          {1, 3},
          {3, 3},
          {4, 4},
          {4, 5},
          {3, 6},
          {1, 6},
          {0, 5}}}}},
      {'T', {4, {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}}}},
      {'U', {4, {{{0, 0}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 0}}}}},
      {'V', {4, {{{0, 0}, {2, 6}, {4, 0}}}}},
      {'W', {5, {{{0, 0}, {1.25, 6}, {2.5, 2.5}, {3.75, 6}, {5, 0}}}}},
      {'X', {4, {{{0, 0}, {4, 6}}, {{4, 0}, {0, 6}}}}},
      {'Y', {4, {{{0, 0}, {2, 3}, {4, 0}}, {{2, 3}, {2, 6}}}}},
      {'Z', {4, {{{0, 0}, {4, 0}, {0, 6}, {4, 6}}}}},
      {'5', {4, {{{4, 0}, {0, 0}, {0, 2.7}, {3, 2.7}, {4, 3.7}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}}},
      {'9',
       {4,
        {{{4, 3},
          {1, 3},
          {0, 2},
          {0, 1},
          {1, 0},
          {3, 0},
          {4, 1},
          {4, 5},
          {3, 6},
          {1, 6},
          {0, 5}}}}},
      {'!', {0, {{{0, 0}, {0, 3.7}}, {{0, 6}, {0, 6}}}}},
      {'.', {0, {{{0, 6}, {0, 6}}}}},
      {',', {0.4, {{{0.4, 6}, {0, 6.8}}}}},
      {'-', {2.6, {{{0, 3}, {2.6, 3}}}}},
      {'\'', {0, {{{0, 0}, {0, 1.6}}}}},
  };
  return font;
}

double SegmentDistance(Point p, Point a, Point b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

// Strokes the glyph with its left pen edge at column x0 and its top pen edge at row y0.
void DrawGlyph(const Glyph& glyph, double x0, double y0, std::vector<std::uint8_t>& flat) {
  for (const Stroke& stroke : glyph.Strokes) {
    // A stroke of one point is a dot.
    const size_t segments = std::max<size_t>(stroke.size() - 1, 1);
    for (size_t i = 0; i < segments; ++i) {
      auto place = [&](Point g) { return Point{x0 + Pen + g.X * Unit, y0 + Pen + g.Y * Unit}; };
      const Point a = place(stroke[i]), b = place(stroke[std::min(i + 1, stroke.size() - 1)]);
      const int left = static_cast<int>(std::floor(std::min(a.X, b.X) - Pen));
      const int right = static_cast<int>(std::ceil(std::max(a.X, b.X) + Pen));
      const int top = static_cast<int>(std::floor(std::min(a.Y, b.Y) - Pen));
      const int bottom = static_cast<int>(std::ceil(std::max(a.Y, b.Y) + Pen));
      for (int y = std::max(top, 0); y <= std::min(bottom, Height - 1); ++y) {
        for (int x = std::max(left, 0); x <= std::min(right, Width - 1); ++x) {
          if (SegmentDistance({x + 0.5, y + 0.5}, a, b) <= Pen) {
            flat[static_cast<size_t>(y) * Width + x] = 1;
          }
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scroller_art OUTPUT.png\n");
    return 2;
  }
  // The letters on a straight line, centred on the rows the scroller may use (12-191).
  std::vector<std::uint8_t> flat(static_cast<size_t>(Width) * Height, 0);
  const double letterHeight = 6 * Unit + 2 * Pen;
  const double top = (12 + 191 + 1) / 2.0 - letterHeight / 2;
  double x = FirstColumn;
  for (const char* c = Message; *c; ++c) {
    if (*c == ' ') {
      x += SpaceWidth;
      continue;
    }
    const Glyph& glyph = Font().at(*c);
    DrawGlyph(glyph, x, top, flat);
    x += glyph.Width * Unit + 2 * Pen + Gap;
  }
  std::printf("scroller_art: the message ends at column %.0f\n", x - Gap);

  // The wave: every column shifted down by its own amount.
  IndexedImage image;
  image.Width = Width;
  image.Height = Height;
  image.BitDepth = 1;
  image.Pixels.assign(flat.size(), 0);
  image.Colours = {{0, 0, 0}, {255, 255, 255}};
  for (int col = 0; col < Width; ++col) {
    const double phase = 2 * std::numbers::pi * (col - FirstColumn) / WaveLength;
    const int shift = static_cast<int>(std::lround(WaveHeight * std::sin(phase)));
    for (int row = 0; row < Height; ++row) {
      const int from = row - shift;
      if (from >= 0 && from < Height) {
        image.Pixels[static_cast<size_t>(row) * Width + col] =
            flat[static_cast<size_t>(from) * Width + col];
      }
    }
  }
  std::string error;
  if (!WriteIndexedPng(argv[1], image, error)) {
    std::fprintf(stderr, "scroller_art: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
