// What a logo must satisfy to be embedded: its set pixels inside the region the scene
// gives it, and its outline and inside points within the scene's arrays, counted with the
// scene's own outline extraction. Shared by the packer and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenes/logo_outline.h"

struct LogoArea {
  int Top, Bottom, Left, Right;  // inclusive rows and columns
};

struct LogoRules {
  const char* Name;
  std::vector<LogoArea> Areas;  // every set pixel lies in one of these, each holds some
};

// The three logos of the scene. The banner slides into a 40-row strip and stays 7 pixels
// right of its bitmap position, so its outline must end by row 39 and column 319; the two
// side figures keep two columns clear of the centre figure's, so the outlines never meet.
inline const LogoRules BannerRules{"banner", {{4, 38, 1, 311}}};
inline const LogoRules CentreRules{"centre", {{51, 188, 88, 230}}};
inline const LogoRules SideRules{"side", {{55, 198, 1, 85}, {55, 198, 234, 318}}};

struct LogoCounts {
  std::uint32_t Outline = 0, Inside = 0;
};

// The 8000-byte form: 200 rows of 40 bytes, bit 0 of each byte its leftmost pixel.
// `pixels` holds 320x200 values, nonzero for the logo.
inline std::vector<std::uint8_t> PackLogo(const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> bits(LogoBitmapBytes, 0);
  for (int i = 0; i < 64000; ++i) {
    if (pixels[i]) bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | (1 << (i % 8)));
  }
  return bits;
}

// Counts the points of a packed logo with ExtractOutline, into arrays large enough for any
// frame, and leaves the scene's array pointers as they were.
inline LogoCounts CountLogoPoints(const std::vector<std::uint8_t>& bitmap) {
  std::vector<std::uint8_t> frame(64000);
  DecodeBitmap(bitmap.data(), frame.data());
  std::vector<ScreenPoint> edges(64000), inside(64000);
  std::vector<Vector16> normals(64000);
  ScreenPoint* const savedEdges = EdgePos;
  Vector16* const savedNormals = EdgeNormal;
  ScreenPoint* const savedInside = InteriorPos;
  EdgePos = edges.data();
  EdgeNormal = normals.data();
  InteriorPos = inside.data();
  ExtractOutline(frame.data());
  EdgePos = savedEdges;
  EdgeNormal = savedNormals;
  InteriorPos = savedInside;
  return {EdgeCount, InteriorCount};
}

// Empty when the logo (320x200 values, nonzero for the logo) may be embedded; otherwise
// what is wrong with it, in a sentence.
inline std::string CheckLogo(const std::vector<std::uint8_t>& pixels, const LogoRules& rules,
                             LogoCounts& counts) {
  const std::string name = rules.Name;
  if (pixels.size() != 64000) return "the " + name + " logo is not 320x200";
  std::vector<bool> used(rules.Areas.size(), false);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (!pixels[y * 320 + x]) continue;
      bool inside = false;
      for (size_t a = 0; a < rules.Areas.size() && !inside; ++a) {
        const LogoArea& r = rules.Areas[a];
        if (y >= r.Top && y <= r.Bottom && x >= r.Left && x <= r.Right) inside = used[a] = true;
      }
      if (!inside) {
        return "the " + name + " logo has a pixel at (" + std::to_string(x) + ", " +
               std::to_string(y) + "), outside the area it must keep to";
      }
    }
  }
  for (size_t a = 0; a < rules.Areas.size(); ++a) {
    if (!used[a]) {
      const LogoArea& r = rules.Areas[a];
      return "the " + name + " logo has nothing in columns " + std::to_string(r.Left) + "-" +
             std::to_string(r.Right) + ", rows " + std::to_string(r.Top) + "-" +
             std::to_string(r.Bottom);
    }
  }
  counts = CountLogoPoints(PackLogo(pixels));
  if (counts.Outline > EdgeCapacity) {
    return "the " + name + " logo has " + std::to_string(counts.Outline) +
           " outline points, more than the " + std::to_string(EdgeCapacity) + " the scene can hold";
  }
  if (counts.Inside > InteriorCapacity) {
    return "the " + name + " logo has " + std::to_string(counts.Inside) +
           " inside points, more than the " + std::to_string(InteriorCapacity) +
           " the scene can hold";
  }
  return {};
}
