// The scroller packer as the build runs it: the stream it writes for a good image, and the
// message and failed exit for each rule of the format an image breaks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "png_io.h"

namespace {

namespace fs = std::filesystem;

// Runs the packer as a separate process on PNG files written for each case, then checks its exit
// code, its messages and the two files it writes. A test draws an image through a predicate,
// passes the path to the pack helper and reads the results from a scratch directory that lasts for
// that test. The macro must be a string literal, since it is joined to the rest of the path at
// compile time.
const std::string Packer = INTRO_OUTPUT_DIR "/../tools/scroller/scroller_pack";

// ExitCode stays -1 when the command could not be started or did not exit normally, so it matches
// neither 0 nor 1.
struct Result {
  int ExitCode;
  std::string Output;
};

// Skipping in SetUp leaves dir_ empty, and TearDown still runs after a skip, so it tests for that
// before removing anything. The process id keeps test processes running at the same time apart.
class ScrollerPack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Packer)) GTEST_SKIP() << "the packer is not built";
    dir_ = fs::temp_directory_path() / ("scroller-pack-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A 1-bit image, clear but where `set` says.
  std::string Image(const std::function<bool(int, int)>& set, int width = 2790, int height = 200) {
    // Index 1 is a set pixel and 0 a clear one. Every call overwrites the same image.png, so pack
    // one image before making the next.
    IndexedImage image;
    image.Width = width;
    image.Height = height;
    image.BitDepth = 1;
    image.Colours = {{0, 0, 0}, {255, 255, 255}};
    image.Pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) image.Pixels[static_cast<size_t>(y) * width + x] = set(x, y);
    }
    const std::string path = (dir_ / "image.png").string();
    std::string error;
    // An ASSERT would not compile here, as it needs a function that returns void.
    EXPECT_TRUE(WriteIndexedPng(path, image, error)) << error;
    return path;
  }

  Result Pack(const std::string& image) {
    // Error output is merged into the pipe, so the tests can search the messages in Output.
    const std::string command = Packer + " " + image + " " + Stream() + " " + Size() + " 2>&1";
    Result r{-1, {}};
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p)) r.Output += buffer;
      const int status = ::pclose(p);
      r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
  }
  std::string Stream() const { return (dir_ / "stream.bin").string(); }
  std::string Size() const { return (dir_ / "size.cpp").string(); }

  fs::path dir_;
};

TEST_F(ScrollerPack, WritesOnePatternPerColumn) {
  // A block over columns 400-410, rows 50-60: it turns to cloud at column 400 and back to
  // the picture at column 411.
  const Result r =
      Pack(Image([](int x, int y) { return x >= 400 && x <= 410 && y >= 50 && y <= 60; }));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::ifstream in(Stream(), std::ios::binary);
  const std::vector<std::uint8_t> s((std::istreambuf_iterator<char>(in)), {});
  // Each column has two lists, each opening with a 2-byte count: 2790 * 4 = 11160 bytes. The block
  // adds 11 entries on the way in and 11 on the way out, 44 bytes more, for 11204.
  ASSERT_EQ(s.size(), 2790u * 4 + 2 * 22 * 1);
  // Words are stored low byte first.
  auto word = [&](size_t at) { return s[at] | s[at + 1] << 8; };
  size_t at = 0;
  for (int x = 0; x < 2790; ++x) {
    for (int list = 0; list < 2; ++list) {
      const int count = word(at);
      const bool changes = (x == 400 && list == 1) || (x == 411 && list == 0);
      // This must stop the test on a mismatch, because the count decides where the next list
      // starts.
      ASSERT_EQ(count, changes ? 11 : 0) << "column " << x << " list " << list;
      // An entry is the row times 320, from 16000 for row 50 to 19200 for row 60.
      for (int k = 0; k < count; ++k) EXPECT_EQ(word(at + 2 + 2 * k), 320 * (50 + k));
      at += 2 + 2 * count;
    }
  }
  std::ifstream size(Size());
  const std::string source((std::istreambuf_iterator<char>(size)), {});
  EXPECT_NE(source.find("ScrollStreamSize = 11204;"), std::string::npos) << source;
}

TEST_F(ScrollerPack, RefusesImagesThatBreakTheFormat) {
  struct Case {
    const char* What;
    std::function<bool(int, int)> Set;
    const char* Message;
  };
  const Case cases[] = {
      {"set in the first 320 columns", [](int x, int y) { return x == 319 && y == 100; },
       "column 319 row 100 is set; columns 0-319 must be clear"},
      {"set above row 12", [](int x, int y) { return x == 500 && y == 11; },
       "column 500 row 11 is set; set pixels may lie only in rows 12-191"},
      {"set below row 191", [](int x, int y) { return x == 500 && y == 192; },
       "column 500 row 192 is set; set pixels may lie only in rows 12-191"},
      {"set in the last column", [](int x, int y) { return x == 2789 && y == 100; },
       "column 2789 row 100 is set; the last column must be clear"},
      {"129 rows turn to cloud",
       [](int x, int y) { return x >= 600 && x < 700 && y >= 20 && y < 149; },
       "column 600 changes 129 pixels to cloud; a column may change at most 128 each way"},
      // 128 rows turn to cloud at column 600 and one more at 601; all 129 turn back at 700.
      {"129 rows turn back",
       [](int x, int y) {
         // Row 148 starts one column late, so column 600 stays at the limit of 128 and only the
         // return at column 700 breaks it.
         return x >= 600 && x < 700 && y >= 20 && (y < 148 || (y == 148 && x > 600));
       },
       "column 700 changes 129 pixels to picture"},
  };
  for (const Case& c : cases) {
    const Result r = Pack(Image(c.Set));
    EXPECT_EQ(r.ExitCode, 1) << c.What;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << c.What << ": " << r.Output;
    // A refused image must leave neither output behind. This holds only while no earlier run in
    // the test has succeeded, so the accepted image comes after the loop.
    EXPECT_FALSE(fs::exists(Stream()) || fs::exists(Size())) << c.What;
  }
  // 128 each way is still allowed.
  EXPECT_EQ(
      Pack(Image([](int x, int y) { return x >= 600 && x < 700 && y >= 20 && y < 148; })).ExitCode,
      0);
}

TEST_F(ScrollerPack, RefusesAnImageOfTheWrongSizeOrColours) {
  Result r = Pack(Image([](int, int) { return false; }, 2789, 200));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("the image is 2789x200; it must be 2790x200"), std::string::npos)
      << r.Output;

  IndexedImage grey;
  grey.Width = 2790;
  grey.Height = 200;
  grey.BitDepth = 8;
  // All three colours are black, so the refusal must come from the index 2 and not from how the
  // pixel looks.
  grey.Colours.assign(3, {0, 0, 0});
  grey.Pixels.assign(2790 * 200, 0);
  grey.Pixels[2790 * 50 + 400] = 2;
  std::string error;
  const std::string path = (dir_ / "three.png").string();
  ASSERT_TRUE(WriteIndexedPng(path, grey, error)) << error;
  r = Pack(path);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("column 400 row 50 has colour index 2"), std::string::npos) << r.Output;

  // No image was written under this name, so opening it has to fail.
  r = Pack((dir_ / "missing.png").string());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("cannot open"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(Stream()));
}

}  // namespace
