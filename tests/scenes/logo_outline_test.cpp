// The logo point machinery: bitmap decoding, outline and inside points with their normals,
// the distance estimate, light directions and shades; and the packer's checks of a logo.
#include "scenes/logo_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tools/logos/logo_check.h"

namespace {

// Arrays large enough for any frame, pointed to by the globals while a test runs.
class OutlineTest : public ::testing::Test {
 protected:
  // The counts are not reset here: ExtractOutline sets them itself, and tests that fill the arrays
  // by hand start from EdgeCount = 0.
  void SetUp() override {
    EdgePos = edges_.data();
    EdgeNormal = normals_.data();
    EdgeLightDir = directions_.data();
    EdgeShade = shades_.data();
    InteriorPos = inside_.data();
    LightX = LightY = LogoShift = 0;
  }
  // The vectors die with the fixture after each test, so the globals are cleared rather than left
  // pointing into freed memory.
  void TearDown() override {
    EdgePos = nullptr;
    EdgeNormal = EdgeLightDir = nullptr;
    EdgeShade = nullptr;
    InteriorPos = nullptr;
  }
  // 255 is the value DecodeBitmap writes for a set pixel, so hand-made frames look like decoded
  // ones.
  void Set(int x, int y) { frame_[y * 320 + x] = 255; }
  // Searches only the first EdgeCount entries, as later ones may be unused. Returns -1 if the
  // pixel is not an outline point.
  int FindEdge(int x, int y) const {
    for (int i = 0; i < EdgeCount; ++i) {
      if (EdgePos[i].x == x && EdgePos[i].y == y) return i;
    }
    return -1;
  }

  // One entry per pixel of a 320x200 frame in each array, so the point lists cannot outgrow them
  // while a pixel gives at most one point.
  std::vector<std::uint8_t> frame_ = std::vector<std::uint8_t>(64000, 0);
  std::vector<ScreenPoint> edges_ = std::vector<ScreenPoint>(64000);
  std::vector<Vector16> normals_ = std::vector<Vector16>(64000);
  std::vector<Vector16> directions_ = std::vector<Vector16>(64000);
  std::vector<std::uint8_t> shades_ = std::vector<std::uint8_t>(64000);
  std::vector<ScreenPoint> inside_ = std::vector<ScreenPoint>(64000);
};

TEST(DecodeBitmap, BitZeroIsTheLeftmostPixelAndEveryByteIsWritten) {
  std::vector<std::uint8_t> bitmap(LogoBitmapBytes, 0);
  bitmap[0] = 0x01;              // row 0, pixel 0
  bitmap[40] = 0x80;             // row 1, pixel 7
  bitmap[5 * 40 + 3] = 0x04;     // row 5, pixel 26
  bitmap[199 * 40 + 39] = 0x80;  // row 199, pixel 319
  // The filler is neither 0 nor 255, so a byte that DecodeBitmap skipped would fail the
  // comparison, even where the pixel is clear.
  std::vector<std::uint8_t> frame(64000, 0x77);
  DecodeBitmap(bitmap.data(), frame.data());
  const std::vector<int> set = {0, 320 + 7, 5 * 320 + 26, 63999};
  for (int i = 0; i < 64000; ++i) {
    const bool expected = std::find(set.begin(), set.end(), i) != set.end();
    ASSERT_EQ(frame[i], expected ? 255 : 0) << "pixel " << i % 320 << ", " << i / 320;
  }
}

TEST(PackLogo, PacksInTheBitOrderDecodeBitmapReads) {
  std::vector<std::uint8_t> pixels(64000, 0);
  // Pixels 0 and 7 share byte 0 as bits 0 and 7, giving 0x81. Pixel 320 + 8 is bit 0 of byte 40 +
  // 1, and the last pixel is bit 7 of byte 7999.
  for (int i : {0, 7, 320 + 8, 63999}) pixels[i] = 1;
  const std::vector<std::uint8_t> bits = PackLogo(pixels);
  EXPECT_EQ(bits[0], 0x81);
  EXPECT_EQ(bits[41], 0x01);
  EXPECT_EQ(bits[7999], 0x80);
  std::vector<std::uint8_t> frame(64000);
  DecodeBitmap(bits.data(), frame.data());
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame[i], pixels[i] * 255) << i;
}

TEST_F(OutlineTest, EmptyFrameHasNoPoints) {
  // Stale counts show that ExtractOutline starts from zero instead of adding to what an earlier
  // call left.
  EdgeCount = InteriorCount = 77;
  ExtractOutline(frame_.data());
  EXPECT_EQ(EdgeCount, 0);
  EXPECT_EQ(InteriorCount, 0);
}

TEST_F(OutlineTest, LonePixelIsOneInsidePointRingedByEightOutlinePointsInRowOrder) {
  Set(100, 100);
  ExtractOutline(frame_.data());
  ASSERT_EQ(InteriorCount, 1);
  EXPECT_EQ(InteriorPos[0].x, 100);
  EXPECT_EQ(InteriorPos[0].y, 100);
  struct Expected {
    int x, y, nx, ny;
  };
  // The normals point away from the pixel.
  const Expected ring[] = {{99, 99, -11585, -11585}, {100, 99, 0, -16383},
                           {101, 99, 11585, -11585}, {99, 100, -16383, 0},
                           {101, 100, 16383, 0},     {99, 101, -11585, 11585},
                           {100, 101, 0, 16383},     {101, 101, 11585, 11585}};
  // Normals are about 16384 long, so a diagonal one has 16384 / sqrt(2), about 11585, on each
  // axis. Y grows downwards, hence the negative y above the pixel. The assertion stops the loop
  // from comparing entries that were not filled.
  ASSERT_EQ(EdgeCount, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(EdgePos[i].x, ring[i].x) << i;
    EXPECT_EQ(EdgePos[i].y, ring[i].y) << i;
    EXPECT_EQ(EdgeNormal[i].x, ring[i].nx) << i;
    EXPECT_EQ(EdgeNormal[i].y, ring[i].ny) << i;
  }
}

TEST_F(OutlineTest, BlockGivesTwoPixelWideOutlineWithOutwardNormals) {
  // A 10x6 block: its own border pixels and the background around them are outline.
  for (int y = 50; y < 56; ++y) {
    for (int x = 20; x < 30; ++x) Set(x, y);
  }
  ExtractOutline(frame_.data());
  // Unlike the lone pixel, the block's border pixels are outline, which leaves 10 - 2 by 6 - 2 as
  // inside.
  EXPECT_EQ(InteriorCount, 8 * 4);
  EXPECT_EQ(EdgeCount, 12 * 8 - 8 * 4);  // the 12x8 ring around the block's inside
  // These points lie away from the corners, so their normals are purely horizontal or vertical.
  // The first is background and the second a set pixel; both must point out of the block.
  const int left = FindEdge(19, 52), inner = FindEdge(20, 52), top = FindEdge(25, 49);
  ASSERT_GE(left, 0);
  ASSERT_GE(inner, 0);
  ASSERT_GE(top, 0);
  EXPECT_EQ(EdgeNormal[left].x, -16383);
  EXPECT_EQ(EdgeNormal[inner].x, -16383);
  EXPECT_EQ(EdgeNormal[top].y, -16383);
}

TEST_F(OutlineTest, OutermostRowsAndColumnsNeverBecomePoints) {
  for (int x = 0; x < 320; ++x) Set(x, 0), Set(x, 199);
  for (int y = 0; y < 200; ++y) Set(0, y), Set(319, y);
  // The expected ring has rows 1 and 198 with 318 pixels each, plus columns 1 and 318 over the 196
  // rows between them: 1028 points.
  ExtractOutline(frame_.data());
  // Only the ring just inside the border, each pixel of it beside a set one.
  EXPECT_EQ(EdgeCount, 2 * 318 + 2 * 196);
  EXPECT_EQ(InteriorCount, 0);
  for (int i = 0; i < EdgeCount; ++i) {
    ASSERT_TRUE(EdgePos[i].x >= 1 && EdgePos[i].x <= 318 && EdgePos[i].y >= 1 &&
                EdgePos[i].y <= 198)
        << EdgePos[i].x << ", " << EdgePos[i].y;
  }
}

TEST(ApproxDistance, ExamplesAndSymmetry) {
  struct Case {
    std::uint16_t a, b, d;
  };
  // The estimate may fall on either side of the true distance: 100 gives 97, while (300, 400),
  // truly 500, gives 503. Each pair is also tried swapped, since the larger argument may come
  // first or second.
  for (const Case& c : {Case{0, 0, 0}, Case{0, 100, 97}, Case{100, 100, 135}, Case{300, 400, 503},
                        Case{3, 4, 4}, Case{1000, 1, 962}}) {
    EXPECT_EQ(ApproxDistance(c.a, c.b), c.d) << c.a << ", " << c.b;
    EXPECT_EQ(ApproxDistance(c.b, c.a), c.d) << c.b << ", " << c.a;
  }
}

TEST_F(OutlineTest, LightDirectionsAreScaledByTheEstimateAndTruncatedTowardZero) {
  struct Case {
    std::int16_t pointX, pointY, lightX, lightY, shift, dx, dy;
  };
  // Directions run from the drawn point to the light. With shift 7 the point at 10 is drawn at 17,
  // so a light at 117 is again 100 away. Dividing by the short estimate 97 makes the vector longer
  // than 16384. In the fourth case x is about -9771.4, which flooring would turn into -9772.
  const Case cases[] = {
      {10, 50, 110, 50, 0, 16888, 0},      // 100 pixels to the right
      {10, 50, -90, 50, 0, -16888, 0},     // and to the left
      {10, 50, 117, 50, 7, 16888, 0},      // the light is taken relative to the drawn point
      {300, 20, 0, 420, 0, -9771, 13028},  // (-300, 400): truncated, not floored
      {40, 40, 40, 40, 0, 0, 0},           // the light on the point
      {160, 30, 160, -150, 0, 0, -16947},  // straight up, 180 pixels
  };
  EdgeCount = 0;
  for (const Case& c : cases) EdgePos[EdgeCount++] = {c.pointX, c.pointY};
  // Every call recomputes all the points for the current light, but only point i belongs to this
  // case, so only that one is checked.
  for (size_t i = 0; i < std::size(cases); ++i) {
    LightX = cases[i].lightX;
    LightY = cases[i].lightY;
    LogoShift = cases[i].shift;
    ComputeLightDirections();
    EXPECT_EQ(EdgeLightDir[i].x, cases[i].dx) << "case " << i;
    EXPECT_EQ(EdgeLightDir[i].y, cases[i].dy) << "case " << i;
  }
}

TEST_F(OutlineTest, ShadeGrowsAsTheNormalTurnsTowardsTheLight) {
  struct Case {
    Vector16 direction, normal;
    std::uint8_t shade;
  };
  // The shades fit (dot product - 2^24) / 2^22, cut to a whole number and held at 0 from below. In
  // the first case 16888 * 16383 = 276676104, which gives 61.96 and so 61. The last exceeds a true
  // cosine of 1, which would give 60, because its direction is overlong at such a short distance.
  const Case cases[] = {
      {{16888, 0}, {16383, 0}, 61},          // facing a distant light
      {{16888, 0}, {-16383, 0}, 0},          // facing away
      {{16888, 0}, {0, 16383}, 0},           // at right angles
      {{0, 0}, {16383, 0}, 0},               // the light on the point
      {{1024, 0}, {16384, 0}, 0},            // cosine exactly 1/16: still dark
      {{1280, 0}, {16384, 0}, 1},            // 2^24 + 2^22
      {{16299, 16299}, {11585, 11585}, 86},  // three pixels away on the diagonal
  };
  EdgeCount = 0;
  for (const Case& c : cases) {
    // Both inputs are written by hand, so the shading is tested apart from the extraction and the
    // direction step.
    EdgeLightDir[EdgeCount] = c.direction;
    EdgeNormal[EdgeCount++] = c.normal;
  }
  ComputeEdgeShades();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(EdgeShade[i], cases[i].shade) << i;
}

TEST_F(OutlineTest, LonePixelIsLitOnTheSideFacingTheLight) {
  Set(100, 100);
  ExtractOutline(frame_.data());
  LightX = 1000;  // far to the right
  LightY = 100;
  // Directions must come before shades, which are worked out from EdgeLightDir and the normals
  // left by ExtractOutline.
  ComputeLightDirections();
  ComputeEdgeShades();
  EXPECT_GE(EdgeShade[FindEdge(101, 100)], 60);
  EXPECT_GT(EdgeShade[FindEdge(101, 99)], 30);
  // From the point above the pixel the light lies one row lower, slightly behind its upward
  // normal, so it stays dark.
  EXPECT_EQ(EdgeShade[FindEdge(100, 99)], 0);
  EXPECT_EQ(EdgeShade[FindEdge(99, 100)], 0);
}

TEST(CheckLogo, RefusesLogosOutsideTheirAreaOrBeyondTheArrays) {
  struct Case {
    const char* what;
    const LogoRules* rules;
    std::vector<std::uint8_t> pixels;
    const char* message;  // empty: accepted
  };
  auto picture = [](auto setPixel) {
    std::vector<std::uint8_t> p(64000, 0);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) p[y * 320 + x] = setPixel(x, y);
    }
    return p;
  };
  // All four edges are inclusive: box(20, 4, 300, 12) fills nine rows.
  auto box = [&](int left, int top, int right, int bottom) {
    return picture(
        [=](int x, int y) { return x >= left && x <= right && y >= top && y <= bottom; });
  };
  std::vector<std::uint8_t> bothSides = box(10, 60, 30, 90);
  // One column at x = 300 is enough to count as a right-hand figure, as it falls within columns
  // 234-318.
  for (int y = 60; y <= 90; ++y) bothSides[y * 320 + 300] = 1;
  const Case cases[] = {
      {"a banner in its rows", &BannerRules, box(20, 4, 300, 12), ""},
      {"a banner touching row 3", &BannerRules, box(20, 3, 300, 12), "pixel at (20, 3)"},
      {"a banner too far right for its final shift", &BannerRules, box(300, 10, 312, 20),
       "pixel at (312, 10)"},
      {"a centre figure in its box", &CentreRules, box(100, 60, 150, 100), ""},
      {"a centre figure too full", &CentreRules, box(88, 51, 230, 188),
       "inside points, more than the 3300"},
      {"a sprinkle of dots", &BannerRules, picture([](int x, int y) {
         // Dots three apart have rings that touch but do not overlap: 103 columns by 11 rows make
         // 1133 dots with eight outline points each, 9064 in all.
         return y >= 5 && y <= 37 && x >= 2 && x <= 308 && x % 3 == 2 && y % 3 == 2;
       }),
       "outline points, more than the 4500"},
      {"both side figures", &SideRules, bothSides, ""},
      {"only the left side figure", &SideRules, box(10, 60, 30, 90), "nothing in columns 234-318"},
  };
  for (const Case& c : cases) {
    LogoCounts counts;
    const std::string message = CheckLogo(c.pixels, *c.rules, counts);
    // An accepted logo must give no message at all; for a refused one only the telling part is
    // matched, so the wording around it may change.
    if (*c.message == 0) {
      EXPECT_EQ(message, "") << c.what;
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
  }
}

}  // namespace
