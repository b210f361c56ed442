// The composer is the source of the music: it must write the committed module, every time.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the composer twice through the shell, each time into its own file in a temporary folder,
// then compares the two results byte for byte and the first with the committed module.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ComposeTest, WritesTheCommittedModuleEveryTime) {
  const intro_test::TempFolder folder;
  const fs::path& dir = folder.Path();
  std::string runs[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path out = dir / ("run" + std::to_string(i) + ".mod");
    const std::string command = std::string("'") + COMPOSE_PATH + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    runs[i] = ReadAll(out);
  }
  // 1084 header bytes, 23 patterns of 2048 and 26644 bytes of samples. ReadAll gives an empty
  // string for a file it can't open, which fails here.
  EXPECT_EQ(runs[0].size(), 74832u);
  // EXPECT_TRUE on the comparison keeps a mismatch from printing both binary strings.
  EXPECT_TRUE(runs[0] == runs[1]) << "two runs of the composer differ";
  EXPECT_TRUE(runs[0] == ReadAll(INTRO_MODULE_PATH))
      << "assets/kolven.mod is not what the composer writes: run compose assets/kolven.mod";
}

}  // namespace
