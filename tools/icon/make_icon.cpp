// make_icon PICTURE.png SIZE OUT.png: the desktop icon, a square of the opening picture (the
// moon over the lake) enlarged from 64x64 to SIZE x SIZE (a multiple of 64) with
// nearest-neighbour, in the picture's own colours.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_io.h"
#include "png_io.h"

namespace {

constexpr int Side = 64;
// The square's top left corner in the 160x100 picture.
constexpr int Left = 84, Top = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_icon PICTURE.png SIZE OUT.png\n");
    return 2;
  }
  IndexedImage picture;
  std::string error;
  if (!ReadIndexedPng(argv[1], picture, error)) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return 1;
  }
  const int size = std::atoi(argv[2]);
  if (size < Side || size % Side != 0 || picture.Width < Left + Side ||
      picture.Height < Top + Side) {
    std::fprintf(stderr, "make_icon: a %dx%d picture gives no %d-pixel icon\n", picture.Width,
                 picture.Height, size);
    return 1;
  }
  IndexedImage icon;
  icon.Width = icon.Height = size;
  icon.Colours = picture.Colours;
  const int scale = size / Side;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      icon.Pixels.push_back(picture.Pixels[(Top + y / scale) * picture.Width + Left + x / scale]);
    }
  }
  if (!WriteIndexedPng(argv[3], icon, error)) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
