// The packer of the opening picture: the embedded layout, and the pictures it refuses.
#include "tools/picture/picture_pack.h"

#include <gtest/gtest.h>

namespace {

// Builds indexed pictures in memory and runs the packer on them: one whose packed bytes are
// checked, then five it must refuse with a given message. The helper sets all pixels to index 0
// and gives colour i the red level i * 17, so 16 colours span 0 to 255. Colour 0 comes out as {0,
// 255, 0}, so a test that expects success must replace it.
IndexedImage Picture(int width, int height, int colours) {
  IndexedImage image;
  image.Width = width;
  image.Height = height;
  image.BitDepth = 4;
  image.Pixels.assign(static_cast<size_t>(width) * height, 0);
  for (int i = 0; i < colours; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 17);
    image.Colours.push_back({v, static_cast<std::uint8_t>(255 - v), 0});
  }
  return image;
}

TEST(PackPicture, StoresSixBitColoursThenTwoPixelsAByte) {
  IndexedImage image = Picture(160, 100, 16);
  image.Pixels[0] = 1;
  image.Pixels[1] = 14;
  image.Pixels[159] = 7;
  image.Pixels[160] = 2;
  image.Pixels[15999] = 15;
  image.Colours[0] = {0, 8, 17};  // near black is accepted
  std::vector<std::uint8_t> packed;
  std::string error;
  ASSERT_TRUE(PackPicture(image, packed, error)) << error;
  // 16 colours of 3 bytes make 48, and 16000 pixels at two a byte make 8000.
  ASSERT_EQ(packed.size(), 8048u);
  const std::uint8_t firstColours[] = {0, 2, 4, 4, 59, 0};  // 8-bit levels to nearest 6-bit
  for (int i = 0; i < 6; ++i) EXPECT_EQ(packed[i], firstColours[i]) << i;
  EXPECT_EQ(packed[45], 63);
  // The left pixel takes the high half of the byte, so 1 and 14 give 0x1E.
  EXPECT_EQ(packed[48 + 0], 0x1E);
  EXPECT_EQ(packed[48 + 79], 0x07);
  EXPECT_EQ(packed[48 + 80], 0x20);
  EXPECT_EQ(packed[48 + 7999], 0x0F);
}

TEST(PackPicture, RefusesWhatIsNotTheOpeningPicture) {
  struct Case {
    const char* Name;
    IndexedImage Image;
    const char* Message;
  };
  // The first four also keep the bright green colour 0, so its message must not displace theirs.
  Case cases[] = {
      {"too wide", Picture(161, 100, 16), "160x100 pixels, not 161x100"},
      {"too short", Picture(160, 99, 16), "160x100 pixels, not 160x99"},
      {"17 colours", Picture(160, 100, 17), "at most 16 colours; its palette has 17"},
      {"index beyond palette", Picture(160, 100, 4), "pixel (3, 2) uses colour 9"},
      {"bright colour 0", Picture(160, 100, 16), "colour 0 of the picture must be black"},
  };
  cases[3].Image.Pixels[2 * 160 + 3] = 9;
  cases[4].Image.Colours[0] = {40, 0, 0};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> packed;
    std::string error;
    EXPECT_FALSE(PackPicture(c.Image, packed, error)) << c.Name;
    EXPECT_NE(error.find(c.Message), std::string::npos) << c.Name << ": " << error;
  }
}

}  // namespace
