// The packer of the ripple colour strip: column i of the top row gives entry i.
#include "tools/ripple/ripple_pack.h"

#include <gtest/gtest.h>

namespace {

TEST(PackRippleColours, TakesEachColumnsColourAsItsEntry) {
  IndexedImage strip;
  strip.Width = 256;
  strip.Height = 2;
  for (int i = 0; i < 256; ++i) {
    strip.Colours.push_back({static_cast<std::uint8_t>(i), 0, 255});
    strip.Pixels.push_back(static_cast<std::uint8_t>(255 - i));  // columns in reverse order
  }
  strip.Pixels.resize(512, 0);
  std::vector<std::uint8_t> packed;
  std::string error;
  ASSERT_TRUE(PackRippleColours(strip, packed, error)) << error;
  ASSERT_EQ(packed.size(), 768u);
  EXPECT_EQ(packed[0], 63);        // column 0 shows colour 255: red 255
  EXPECT_EQ(packed[3 * 255], 0);   // column 255 shows colour 0: red 0
  EXPECT_EQ(packed[3 * 128], 31);  // column 128 shows colour 127: red 127, nearest level 31
  EXPECT_EQ(packed[3 * 128 + 2], 63);
}

TEST(PackRippleColours, RefusesAStripOfAnotherWidthOrAMissingColour) {
  IndexedImage narrow;
  narrow.Width = 255;
  narrow.Height = 16;
  narrow.Pixels.assign(255 * 16, 0);
  narrow.Colours.push_back({0, 0, 0});
  std::vector<std::uint8_t> packed;
  std::string error;
  EXPECT_FALSE(PackRippleColours(narrow, packed, error));
  EXPECT_NE(error.find("256 pixels wide"), std::string::npos) << error;

  IndexedImage missing;
  missing.Width = 256;
  missing.Height = 1;
  missing.Pixels.assign(256, 0);
  missing.Pixels[7] = 3;
  missing.Colours.assign(2, {0, 0, 0});
  EXPECT_FALSE(PackRippleColours(missing, packed, error));
  EXPECT_NE(error.find("column 7 uses colour 3"), std::string::npos) << error;
}

}  // namespace
