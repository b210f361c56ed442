// The page's icon: a square of the opening picture (the moon over the lake), cut out and
// written as an indexed PNG with the picture's own colours.
//
//   favicon_make PICTURE.png X Y SIDE OUT.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "png_io.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: favicon_make PICTURE.png X Y SIDE OUT.png\n", stderr);
    return 2;
  }
  IndexedImage picture;
  std::string error;
  if (!ReadIndexedPng(argv[1], picture, error)) {
    std::fprintf(stderr, "favicon_make: %s\n", error.c_str());
    return 1;
  }
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), side = std::atoi(argv[4]);
  if (x < 0 || y < 0 || side <= 0 || x + side > picture.Width || y + side > picture.Height) {
    std::fprintf(stderr,
                 "favicon_make: the square %d,%d of side %d is not inside the %dx%d picture\n", x,
                 y, side, picture.Width, picture.Height);
    return 1;
  }
  IndexedImage icon;
  icon.Width = icon.Height = side;
  icon.BitDepth = picture.BitDepth;
  icon.Colours = picture.Colours;
  icon.Pixels.resize(static_cast<std::size_t>(side) * side);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      icon.Pixels[static_cast<std::size_t>(row) * side + column] =
          picture.Pixels[static_cast<std::size_t>(y + row) * picture.Width + x + column];
    }
  }
  if (!WriteIndexedPng(argv[5], icon, error)) {
    std::fprintf(stderr, "favicon_make: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
