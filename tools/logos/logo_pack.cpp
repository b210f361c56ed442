// Packs the three logos from assets/logos/ into one file of three 8000-byte bitmaps
// (banner, side figures, centre figure, in that order) for embedding, after checking each
// against the scene's limits. A logo that breaks a limit stops the build.
//
//   logo_pack OUTPUT BANNER.png SIDE.png CENTRE.png
#include <cstdio>
#include <string>
#include <vector>

#include "file_io.h"
#include "logo_check.h"
#include "png_io.h"

namespace {

bool ReadLogo(const std::string& path, std::vector<std::uint8_t>& pixels, std::string& error) {
  IndexedImage image;
  if (!ReadIndexedPng(path, image, error)) return false;
  if (image.Width != 320 || image.Height != 200) {
    error = path + " is " + std::to_string(image.Width) + "x" + std::to_string(image.Height) +
            ", not 320x200";
    return false;
  }
  for (size_t i = 0; i < image.Pixels.size(); ++i) {
    if (image.Pixels[i] > 1) {
      error = path + " has colour " + std::to_string(image.Pixels[i]) + " at (" +
              std::to_string(i % 320) + ", " + std::to_string(i / 320) +
              "); a logo has only 0 (background) and 1 (logo)";
      return false;
    }
  }
  pixels = std::move(image.Pixels);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: logo_pack OUTPUT BANNER.png SIDE.png CENTRE.png\n");
    return 2;
  }
  const std::string output = argv[1];
  const LogoRules* rules[3] = {&BannerRules, &SideRules, &CentreRules};
  std::vector<std::uint8_t> packed;
  for (int i = 0; i < 3; ++i) {
    const std::string path = argv[2 + i];
    std::vector<std::uint8_t> pixels;
    std::string error;
    if (!ReadLogo(path, pixels, error)) {
      std::fprintf(stderr, "logo_pack: %s\n", error.c_str());
      return 1;
    }
    LogoCounts counts;
    error = CheckLogo(pixels, *rules[i], counts);
    if (!error.empty()) {
      std::fprintf(stderr, "logo_pack: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    std::printf("logo_pack: %s: %u outline and %u inside points\n", rules[i]->Name, counts.Outline,
                counts.Inside);
    const std::vector<std::uint8_t> bits = PackLogo(pixels);
    packed.insert(packed.end(), bits.begin(), bits.end());
  }
  std::string error;
  if (!ReplaceFile(output, packed.data(), packed.size(), error)) {
    std::fprintf(stderr, "logo_pack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
