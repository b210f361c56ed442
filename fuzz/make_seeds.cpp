// Writes the harnesses' seed corpus into the folder given: the show's module, the same with
// a song of five positions, and the small modules of the tests (tempo changes, a jump and a
// break, one pattern, and that one pattern as a Startrekker FLT8 module, whose 8 channels are
// stored as two 4-channel halves).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_module.h"

namespace {

void Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds SHOW_MODULE FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> show((std::istreambuf_iterator<char>(in)), {});
  if (show.size() < 1084) {
    std::fprintf(stderr, "make_seeds: %s is not the show's module\n", argv[1]);
    return 1;
  }
  const std::string folder = argv[2];
  Save(folder + "/show.mod", show);
  show[950] = 5;
  Save(folder + "/show-five-positions.mod", show);

  TestModule tempoMap;
  tempoMap.Orders = {0, 1, 2};
  tempoMap.Patterns = 3;
  tempoMap.Cells = {{1, 0, 7, 0xF, 150}, {2, 0, 7, 0xF, 3}};
  Save(folder + "/tempo-map.mod", BuildTestModule(tempoMap));

  TestModule jumps;
  jumps.Orders = {0, 1, 2, 1};
  jumps.Patterns = 3;
  jumps.Cells = {{0, 5, 3, 0xB, 2}, {2, 8, 5, 0xD, 0x10}};
  Save(folder + "/jump-and-break.mod", BuildTestModule(jumps));

  TestModule fast;
  fast.Orders = {0};
  fast.Cells = {{0, 0, 7, 0xF, 1}};
  std::vector<std::uint8_t> one = BuildTestModule(fast);
  Save(folder + "/one-fast-pattern.mod", one);
  std::copy_n("FLT8", 4, one.begin() + 1080);
  Save(folder + "/one-fast-pattern-flt8.mod", one);
  return 0;
}
