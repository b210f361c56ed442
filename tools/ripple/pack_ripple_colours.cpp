// Turns assets/ripple_colours.png into the embedded RippleColours (see ripple_pack.h).
// Run by the build; a strip that does not fit the format stops the build.
//
//   ripple_pack INPUT.png OUTPUT.bin
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ripple_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ripple_pack INPUT.png OUTPUT.bin\n");
    return 2;
  }
  const std::string input = argv[1], output = argv[2];
  IndexedImage image;
  std::string error;
  std::vector<std::uint8_t> packed;
  if (!ReadIndexedPng(input, image, error) || !PackRippleColours(image, packed, error)) {
    std::fprintf(stderr, "ripple_pack: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()),
              static_cast<std::streamsize>(packed.size()));
    if (!out) {
      std::fprintf(stderr, "ripple_pack: cannot write %s\n", temp.c_str());
      std::remove(temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "ripple_pack: cannot write %s\n", output.c_str());
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
