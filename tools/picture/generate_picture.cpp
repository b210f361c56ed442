// Paints the opening picture: a moonlit lake between mountain ranges, 160x100 pixels in
// 16 hues, written as an indexed PNG. Run by hand; its output is committed in assets/.
//
//   picture_generate assets/opening_picture.png
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "png_io.h"

namespace {

constexpr int Width = 160;
constexpr int Height = 100;
// First row of water.
constexpr int Horizon = 62;
constexpr double MoonX = 114.5, MoonY = 21.5, MoonRadius = 13.0;

// The hues, as 6-bit levels. Hue 0 is black at every shade, and the logo scene's logos take
// the hue under them, so a logo over hue 0 could not be seen: the picture uses hue 0 for no
// pixel (it is only what the picture's last pixel is mixed with). The darkest land (the near
// hills, the wooded headland, the shore) is a near-black teal instead, apart from the
// violet of the sky and the ranges. Hue 1 at full shade is also the colour
// of the logo scene's light disc, so it is the moon's light.
enum Hue : std::uint8_t {
  Black,
  MoonLight,
  SkyHigh,
  SkyMiddle,
  SkyLow,
  Glow,
  Halo,
  SkyZenith,
  MoonShade,
  StarWhite,
  FarRange,
  MiddleRange,
  DarkLand,
  Water,
  Ripple,
  Snow
};
constexpr std::array<std::array<int, 3>, 16> Levels = {{
    {0, 0, 0},     // Black
    {61, 58, 44},  // MoonLight
    {5, 6, 19},    // SkyHigh
    {10, 10, 29},  // SkyMiddle
    {21, 15, 36},  // SkyLow
    {44, 24, 33},  // Glow
    {20, 25, 42},  // Halo
    {2, 2, 10},    // SkyZenith
    {44, 42, 38},  // MoonShade
    {63, 63, 58},  // StarWhite
    {25, 20, 39},  // FarRange
    {13, 13, 28},  // MiddleRange
    {5, 10, 14},   // DarkLand
    {4, 9, 22},    // Water
    {10, 19, 35},  // Ripple
    {38, 42, 56},  // Snow
}};

std::array<std::array<std::uint8_t, Width>, Height> Picture;

// A small fixed random source, so the picture is the same on every run.
std::uint32_t NoiseSeed = 0x2545F491u;
double NextUniform() {
  NoiseSeed ^= NoiseSeed << 13;
  NoiseSeed ^= NoiseSeed >> 17;
  NoiseSeed ^= NoiseSeed << 5;
  return (NoiseSeed >> 8) / 16777216.0;
}

// Smooth 1D value noise over a fixed lattice of random values.
struct Noise1D {
  std::array<double, 512> Values{};
  explicit Noise1D(std::uint32_t seed) {
    NoiseSeed = seed;
    for (double& v : Values) v = NextUniform();
  }
  double At(double x) const {
    const double f = std::floor(x);
    const double t = x - f;
    const int i = static_cast<int>(f) & 511;
    const double s = t * t * (3 - 2 * t);
    return Values[i] * (1 - s) + Values[(i + 1) & 511] * s;
  }
  // Octaves with sharpened crests, for mountain skylines.
  double Ridged(double x, int octaves) const {
    double sum = 0, amplitude = 1, total = 0, frequency = 1;
    for (int o = 0; o < octaves; ++o) {
      const double n = 1 - std::abs(2 * At(x * frequency + 37 * o) - 1);
      sum += amplitude * n * n;
      total += amplitude;
      amplitude *= 0.5;
      frequency *= 2.1;
    }
    return sum / total;
  }
};

// 4x4 ordered dither threshold in (0, 1).
double Bayer(int x, int y) {
  static constexpr int M[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (M[y & 3][x & 3] + 0.5) / 16.0;
}

// Picks from a ramp of hues by a continuous position, dithering between neighbours.
std::uint8_t FromRamp(const std::uint8_t* ramp, int count, double position, int x, int y) {
  position = std::clamp(position, 0.0, count - 1.0);
  const int low = std::min(static_cast<int>(position), count - 2);
  return Bayer(x, y) < position - low ? ramp[low + 1] : ramp[low];
}

double MoonDistance(double x, double y) {
  return std::hypot(x + 0.5 - MoonX, (y + 0.5 - MoonY) * 1.0);
}

void PaintSky() {
  static constexpr std::uint8_t ramp[] = {SkyZenith, SkyHigh, SkyMiddle, SkyLow, Glow};
  for (int y = 0; y < Horizon; ++y) {
    for (int x = 0; x < Width; ++x) {
      const double t = static_cast<double>(y) / (Horizon - 1);
      // The last of the dusk lingers low on the right.
      const double warm = 2.4 * std::exp(-std::pow((x - 152) / 42.0, 2));
      const double position = 4.0 * std::pow(t, 1.5) + warm * t * t * t;
      Picture[y][x] = FromRamp(ramp, 5, position, x, y);
      const double d = MoonDistance(x, y);
      const double halo = std::clamp(1.0 - (d - MoonRadius) / 22.0, 0.0, 1.0);
      if (Bayer(x, y) < halo * halo * 0.85) Picture[y][x] = Halo;
    }
  }
}

void PaintStars() {
  NoiseSeed = 0x9E3779B9u;
  for (int i = 0; i < 70; ++i) {
    const int x = static_cast<int>(NextUniform() * Width);
    const int y = static_cast<int>(std::pow(NextUniform(), 1.4) * 44);
    const bool bright = NextUniform() < 0.3;
    if (MoonDistance(x, y) < MoonRadius + 9) continue;
    Picture[y][x] = bright ? StarWhite : Snow;
  }
  // Two brighter stars with a cross of light.
  for (const auto& [x, y] : {std::pair{38, 9}, std::pair{71, 19}}) {
    Picture[y][x] = StarWhite;
    Picture[y - 1][x] = Picture[y + 1][x] = Snow;
    Picture[y][x - 1] = Picture[y][x + 1] = Snow;
  }
}

void PaintMoon() {
  // Dark seas as soft ellipses in the disc's own coordinates (-1 to 1).
  struct Sea {
    double U, V, RadiusU, RadiusV;
  };
  static constexpr Sea seas[] = {
      {-0.30, -0.35, 0.32, 0.24}, {0.15, -0.15, 0.28, 0.22}, {-0.05, 0.30, 0.22, 0.16},
      {0.45, 0.25, 0.14, 0.18},   {-0.55, 0.10, 0.12, 0.14},
  };
  for (int y = 0; y < Horizon; ++y) {
    for (int x = 0; x < Width; ++x) {
      const double d = MoonDistance(x, y);
      if (d > MoonRadius) continue;
      const double u = (x + 0.5 - MoonX) / MoonRadius, v = (y + 0.5 - MoonY) / MoonRadius;
      double sea = 0;
      for (const Sea& s : seas) {
        const double e = std::pow((u - s.U) / s.RadiusU, 2) + std::pow((v - s.V) / s.RadiusV, 2);
        sea = std::max(sea, 1.3 - e);
      }
      std::uint8_t hue = Bayer(x, y) < sea ? MoonShade : MoonLight;
      // The limb away from the light (lower left) is shaded.
      const double limb = d / MoonRadius - 0.8 - 0.3 * (u - v);
      if (limb > 0 && Bayer(x, y) < limb * 2.5) hue = MoonShade;
      Picture[y][x] = hue;
    }
  }
}

// A thin band of cloud drifting across the lower half of the moon.
void PaintCloud() {
  const Noise1D edge(0xC10D5EEDu);
  for (int x = 60; x < Width; ++x) {
    const double centre = 30.5 + 3.0 * std::sin(x * 0.045) + 1.5 * (edge.At(x * 0.15) - 0.5);
    const double thickness = 2.2 * std::sin(std::clamp((x - 60) / 100.0, 0.0, 1.0) * 3.14159);
    for (int y = 0; y < Horizon; ++y) {
      const double t = std::abs(y - centre);
      if (t > thickness) continue;
      // Its upper rim catches the moonlight where it passes the moon.
      const bool rim = y < centre && MoonDistance(x, y) < MoonRadius + 6;
      Picture[y][x] = rim ? Snow : (t > thickness - 0.8 ? Halo : SkyMiddle);
    }
  }
}

// Skyline row of a range at column x.
struct Range {
  Noise1D Shape;
  double Base, Amplitude, Scale;
  int Octaves;
  double PeakX = 0, PeakWidth = 1, PeakShare = 0;  // a broad massif rising about PeakX
  double Top(double x) const {
    const double massif = std::exp(-std::pow((x - PeakX) / PeakWidth, 2));
    return Base - Amplitude * ((1 - PeakShare) * Shape.Ridged(x * Scale, Octaves) +
                               PeakShare * massif * (0.7 + 0.3 * Shape.At(x * 0.21 + 90)));
  }
};

void PaintRange(const Range& range, std::uint8_t hue, bool snow) {
  for (int x = 0; x < Width; ++x) {
    const double top = range.Top(x);
    for (int y = std::max(0, static_cast<int>(std::ceil(top))); y < Horizon; ++y) {
      std::uint8_t h = hue;
      if (snow) {
        // Snow and moonlit rock on the higher slopes that face the moon (to the right).
        const double facing = range.Top(x + 1) - range.Top(x - 1);
        const double height = (range.Base - top) / range.Amplitude;
        const double depth = y - top;
        const double cap = 1.0 + 9 * (height - 0.42);
        if (height > 0.42 && depth < cap && Bayer(x, y) < (facing > 0.15 ? 0.9 : 0.18)) h = Snow;
      }
      Picture[y][x] = h;
    }
  }
}

// The dark wooded headland on the left, with pines against the sky.
double HeadlandTop(int x) {
  if (x > 58) return Horizon + 1;
  const double slope = 34 + std::pow(x / 58.0, 1.6) * 29;
  return slope + 1.2 * std::sin(x * 0.7);
}

void PaintHeadland() {
  NoiseSeed = 0x7EE5u;
  for (int x = 0; x < Width; ++x) {
    const int top = static_cast<int>(HeadlandTop(x));
    for (int y = std::max(top, 0); y < Horizon; ++y) Picture[y][x] = DarkLand;
  }
  // Pines: narrow spires with tiers of branches, tallest on the high ground.
  for (int i = 0; i < 18; ++i) {
    const int cx = 1 + i * 3 + static_cast<int>(NextUniform() * 3);
    if (cx > 54) break;
    const int base = static_cast<int>(HeadlandTop(cx)) + 2;
    const int height = 9 + static_cast<int>(NextUniform() * 8) - cx / 9;
    const int tip = base - height;
    for (int y = tip; y <= base; ++y) {
      const int d = y - tip;
      const int half = static_cast<int>(d * 0.22 + (d % 3) * 0.45 * std::min(1.0, d / 4.0));
      for (int x = cx - half; x <= cx + half; ++x)
        if (x >= 0 && x < Width && y >= 0) Picture[y][x] = DarkLand;
    }
  }
}

std::uint8_t ReflectionOf(std::uint8_t hue) {
  switch (hue) {
    case Glow:
      return SkyLow;
    case SkyLow:
      return SkyMiddle;
    case SkyMiddle:
    case Halo:
      return Water;
    case SkyHigh:
    case SkyZenith:
      return Water;
    case Snow:
    case StarWhite:
      return FarRange;
    case FarRange:
      return MiddleRange;
    case MiddleRange:
      return DarkLand;
    default:
      return hue;
  }
}

void PaintWater() {
  const Noise1D glitter(0x6117E2u);
  const Noise1D waves(0xAB12u);
  for (int y = Horizon; y < Height; ++y) {
    const int k = y - Horizon;
    // Mirror image, broken up more towards the viewer.
    for (int x = 0; x < Width; ++x) {
      const double sway = (0.6 + k * 0.06) * std::sin(y * 1.7 + x * 0.11);
      const int sx = std::clamp(x + static_cast<int>(std::lround(sway)), 0, Width - 1);
      const int sy = std::max(0, Horizon - 1 - k);
      Picture[y][x] = ReflectionOf(Picture[sy][sx]);
      // Darker water near the viewer.
      if (k > 8 && Picture[y][x] == SkyMiddle && Bayer(x, y) < (k - 8) / 14.0)
        Picture[y][x] = Water;
      // Long ripple lines catching the sky.
      const double line = waves.At(x * 0.09 + y * 7.3);
      if (line > 0.78 && (y % 2 == 0) && Picture[y][x] == Water) Picture[y][x] = Ripple;
    }
    // The moon's path: dashes of light, wider and sparser towards the viewer.
    const double halfWidth = 2.5 + k * 0.45;
    for (int x = 0; x < Width; ++x) {
      const double off = std::abs(x + 0.5 - MoonX) / halfWidth;
      if (off > 1) continue;
      const double n = glitter.At(x * 0.55 + y * 13.1);
      const double threshold = 0.35 + 0.55 * off * off + 0.004 * k;
      if (n > threshold + 0.25)
        Picture[y][x] = StarWhite;
      else if (n > threshold + 0.1)
        Picture[y][x] = MoonLight;
      else if (n > threshold)
        Picture[y][x] = Ripple;
    }
  }
}

// The near shore at the bottom left, dark against the water, with reeds.
void PaintShore() {
  NoiseSeed = 0x5A0BEu;
  for (int x = 0; x < Width; ++x) {
    const double top = 84 + std::pow(x / 70.0, 2.2) * 20 + 1.0 * std::sin(x * 0.9);
    for (int y = std::max(Horizon, static_cast<int>(top)); y < Height; ++y)
      Picture[y][x] = DarkLand;
    if (x < 64 && NextUniform() < 0.45) {
      const int h = 2 + static_cast<int>(NextUniform() * 6);
      for (int k = 1; k <= h; ++k) {
        const int y = static_cast<int>(top) - k;
        if (y >= Horizon && y < Height) Picture[y][x] = DarkLand;
      }
    }
  }
}

// A cabin in the woods above the shore: only its lit window shows, and the window's
// broken reflection on the water.
void PaintCabin() {
  constexpr int x = 37, y = 56;
  Picture[y][x] = Picture[y][x + 1] = MoonLight;
  Picture[y + 1][x] = Picture[y + 1][x + 1] = Glow;
  // Mirrored below the waterline, in the dark reflection of the headland.
  const int mirror = 2 * Horizon - 1 - y;
  for (int k = mirror - 1; k < mirror + 6; k += 2) {
    Picture[k][x - 1 + (k / 2) % 3] = k < mirror + 2 ? MoonShade : Glow;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_generate OUTPUT.png\n");
    return 2;
  }
  PaintSky();
  PaintStars();
  PaintMoon();
  PaintCloud();
  Range far{Noise1D(0xFA11u), 52, 32, 0.03, 4};
  far.PeakX = 74;
  far.PeakWidth = 26;
  far.PeakShare = 0.55;
  PaintRange(far, FarRange, true);
  PaintRange({Noise1D(0x3D1Du), 57, 12, 0.05, 4}, MiddleRange, false);
  PaintRange({Noise1D(0x4EA2u), 62, 6, 0.08, 3}, DarkLand, false);
  PaintHeadland();
  PaintWater();
  PaintShore();
  PaintCabin();

  IndexedImage image;
  image.Width = Width;
  image.Height = Height;
  image.BitDepth = 4;
  for (const auto& row : Picture) image.Pixels.insert(image.Pixels.end(), row.begin(), row.end());
  for (const auto& l : Levels) {
    auto widen = [](int v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); };
    image.Colours.push_back({widen(l[0]), widen(l[1]), widen(l[2])});
  }
  std::string error;
  if (!WriteIndexedPng(argv[1], image, error)) {
    std::fprintf(stderr, "picture_generate: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
