// Draws the three logos of scene C as 320x200 one-bit images: a banner of bold
// capitals, a compass-star emblem for the centre, and two crescents that frame it. Each
// logo is one shape made of polygons, ellipses and thick strokes, sampled 4x4 per pixel
// and set where at least half of a pixel is covered. The scene lights the logos as
// reliefs, so the shapes are bold with long curved and diagonal edges.
//
//   logo_art DIRECTORY   writes DIRECTORY/banner.png, centre.png and side.png
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "png_io.h"

namespace {

using Shape = std::function<bool(double x, double y)>;

struct Point {
  double x, y;
};

Shape Union(std::vector<Shape> parts) {
  return [parts = std::move(parts)](double x, double y) {
    for (const Shape& s : parts) {
      if (s(x, y)) return true;
    }
    return false;
  };
}

Shape Minus(Shape a, Shape b) {
  return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && !b(x, y); };
}

Shape Box(double left, double top, double right, double bottom) {
  return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}

Shape Ellipse(double cx, double cy, double rx, double ry) {
  return [=](double x, double y) {
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v < 1;
  };
}

// Even-odd rule.
Shape Polygon(std::vector<Point> corners) {
  return [corners = std::move(corners)](double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
      const Point& a = corners[i];
      const Point& b = corners[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
        inside = !inside;
      }
    }
    return inside;
  };
}

// A straight band of the given width along the line through a and b, cut square at its
// ends; letters cut it further to their own height.
Shape Stroke(Point a, Point b, double width) {
  const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  const double ux = dx / length, uy = dy / length;
  return [=](double x, double y) {
    const double along = (x - a.x) * ux + (y - a.y) * uy;
    const double across = -(x - a.x) * uy + (y - a.y) * ux;
    return along >= 0 && along <= length && std::fabs(across) <= width / 2;
  };
}

// A star of `points` tips at radius outer and notches at radius inner, first tip at angle
// `turn` (radians, clockwise from straight up).
Shape Star(double cx, double cy, int points, double outer, double inner, double turn) {
  std::vector<Point> corners;
  for (int i = 0; i < 2 * points; ++i) {
    const double angle = turn + i * std::numbers::pi / points;
    const double r = i % 2 ? inner : outer;
    corners.push_back({cx + r * std::sin(angle), cy - r * std::cos(angle)});
  }
  return Polygon(std::move(corners));
}

using Bitmap = std::vector<std::uint8_t>;  // 320x200, 1 = logo

Bitmap Rasterise(const Shape& shape) {
  Bitmap pixels(64000, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int covered = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) covered += shape(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      }
      pixels[y * 320 + x] = covered >= 8;
    }
  }
  return pixels;
}

// --- The banner: "KOLVEN" in upright bold capitals, rows 4-38. ---

constexpr double LetterTop = 4, LetterHeight = 35, Weight = 7;

// A letter drawn upright in a box of the given width from (0, 0) to (width, height).
struct Letter {
  double Width;
  Shape Body;
};

Letter LetterK() {
  const double W = 34, H = LetterHeight;
  return {W, Union({Box(0, 0, Weight, H), Stroke({Weight - 2, 24}, {W + 2, -4}, 8),
                    Stroke({Weight + 7, 14}, {W + 2, H + 5}, 8.5)})};
}

Letter LetterO() {
  const double W = 38, H = LetterHeight;
  return {W, Minus(Ellipse(W / 2, H / 2, W / 2, H / 2),
                   Ellipse(W / 2, H / 2, W / 2 - Weight - 1, H / 2 - Weight))};
}

Letter LetterL() {
  const double W = 27, H = LetterHeight;
  return {W, Union({Box(0, 0, Weight, H), Box(0, H - Weight, W, H)})};
}

Letter LetterV() {
  const double W = 38, H = LetterHeight;
  return {W, Union({Stroke({4.5, -4}, {W / 2, H + 4}, 8.5),
                    Stroke({W - 4.5, -4}, {W / 2, H + 4}, 8.5)})};
}

Letter LetterE() {
  const double W = 29, H = LetterHeight;
  return {W, Union({Box(0, 0, Weight, H), Box(0, 0, W, Weight),
                    Box(0, (H - Weight) / 2, W - 5, (H + Weight) / 2), Box(0, H - Weight, W, H)})};
}

Letter LetterN() {
  const double W = 34, H = LetterHeight;
  return {W, Union({Box(0, 0, Weight, H), Box(W - Weight, 0, W, H),
                    Stroke({2, -3}, {W - 2, H + 3}, 9)})};
}

Shape Banner() {
  const std::vector<Letter> letters = {LetterK(), LetterO(), LetterL(),
                                       LetterV(), LetterE(), LetterN()};
  constexpr double Gap = 10;
  double width = -Gap;
  for (const Letter& l : letters) width += l.Width + Gap;
  // Centred on the screen where the slide leaves it, 7 pixels right of its bitmap place.
  double left = (320 - width) / 2 - 7;
  std::vector<Shape> placed;
  for (const Letter& l : letters) {
    placed.push_back([body = l.Body, left, w = l.Width](double x, double y) {
      const double v = y - LetterTop;
      if (v < 0 || v >= LetterHeight) return false;
      const double u = x - left;
      return u >= 0 && u < w && body(u, v);
    });
    left += l.Width + Gap;
  }
  return Union(std::move(placed));
}

// --- The centre: a compass star over a ring, within rows 51-188 and columns 88-230. ---

Shape Centre() {
  constexpr double cx = 159.5, cy = 120;
  const Shape ring = Minus(Ellipse(cx, cy, 57, 57), Ellipse(cx, cy, 51, 51));
  const Shape mainStar = Star(cx, cy, 4, 67, 13, 0);
  const Shape crossStar = Star(cx, cy, 4, 38, 9, std::numbers::pi / 4);
  const Shape hub = Ellipse(cx, cy, 7, 7);
  return Minus(Union({ring, mainStar, crossStar}), hub);
}

// --- The sides: two crescents facing the centre, each with a small star in its hollow. ---

Shape LeftFigure() {
  constexpr double cy = 127;
  const Shape crescent = Minus(Ellipse(78, cy, 70, 70), Ellipse(90, cy, 69.66, 69.66));
  const Shape star = Star(52, cy, 4, 17, 5, 0);
  return Union({crescent, star});
}

Bitmap SideFigures() {
  const Bitmap left = Rasterise(LeftFigure());
  Bitmap both = left;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 160; ++x) both[y * 320 + 319 - x] = left[y * 320 + x];
  }
  return both;
}

bool Save(const std::string& path, const Bitmap& pixels) {
  IndexedImage image;
  image.Width = 320;
  image.Height = 200;
  image.BitDepth = 1;
  image.Pixels = pixels;
  image.Colours = {{0, 0, 0}, {255, 255, 255}};
  std::string error;
  if (!WriteIndexedPng(path, image, error)) {
    std::fprintf(stderr, "logo_art: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: logo_art DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = Save(dir + "/banner.png", Rasterise(Banner())) &&
                  Save(dir + "/centre.png", Rasterise(Centre())) &&
                  Save(dir + "/side.png", SideFigures());
  return ok ? 0 : 1;
}
