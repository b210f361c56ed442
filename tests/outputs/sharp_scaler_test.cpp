#include "outputs/sharp_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using platform::FrameRect;
using platform::SharpScaler;

namespace {

constexpr std::uint32_t Black = 0xFF000000u;
constexpr std::uint32_t Unwritten = 0x12345678u;

struct Image {
  int Width, Height, Pitch;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[std::size_t(Pitch) * y + x]; }
};

// Scales into an image whose rows are three pixels longer than the output, so that a write
// past a row's end shows.
Image Render(const SharpScaler& scaler, const std::vector<std::uint8_t>& pixels,
             const std::vector<std::uint8_t>& dac) {
  Image image{scaler.Width(), scaler.Height(), scaler.Width() + 3, {}};
  image.Pixels.assign(std::size_t(image.Pitch) * image.Height, Unwritten);
  scaler.Scale(pixels.data(), dac.data(), image.Pixels.data(), image.Pitch);
  for (int y = 0; y < image.Height; ++y) {
    for (int x = image.Width; x < image.Pitch; ++x) EXPECT_EQ(image.At(x, y), Unwritten);
  }
  return image;
}

bool Inside(const FrameRect& r, int x, int y) {
  return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height;
}

// A palette where entry 1 is white and every other entry black.
std::vector<std::uint8_t> WhiteOne() {
  std::vector<std::uint8_t> dac(768, 0);
  dac[3] = dac[4] = dac[5] = 63;
  return dac;
}

}  // namespace

TEST(SharpScaler, WholeMultiplesAreNearestNeighbour) {
  std::mt19937 random(13);
  std::vector<std::uint8_t> pixels(64000), dac(768);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
  for (auto& level : dac) level = static_cast<std::uint8_t>(random() % 64);
  std::vector<std::uint32_t> colours(64000);
  platform::ExpandFrame(pixels.data(), dac.data(), colours.data());

  const struct {
    int W, H;
    FrameRect Picture;
  } cases[] = {
      {320, 200, {0, 0, 320, 200}},     {400, 300, {40, 50, 320, 200}},  // once, black round it
      {640, 400, {0, 0, 640, 400}},                                      // twice each way
      {1600, 1200, {0, 0, 1600, 1200}},  // 5 x 6: the smallest 4:3 whole multiple
      {1000, 700, {20, 50, 960, 600}},   // three times
      {640, 1000, {0, 100, 640, 800}},   // twice across, four times down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
    SharpScaler scaler;
    scaler.Configure(c.W, c.H, c.Picture);
    const Image image = Render(scaler, pixels, dac);
    const FrameRect& p = c.Picture;
    int wrong = 0;
    for (int y = 0; y < c.H; ++y) {
      for (int x = 0; x < c.W; ++x) {
        const std::uint32_t expected =
            Inside(p, x, y)
                ? colours[320 * ((y - p.Y) * 200 / p.Height) + (x - p.X) * 320 / p.Width]
                : Black;
        wrong += image.At(x, y) != expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Along each axis every source pixel must cover the same area, its share of the picture,
// and only the output pixels under it: the rows of a nearest-neighbour stretch to 720
// would be 3 or 4 rows tall instead of 3.6.
TEST(SharpScaler, EverySourcePixelCoversTheSameArea) {
  const struct {
    int W, H;
    FrameRect Picture;
  } cases[] = {
      {960, 720, {0, 0, 960, 720}},        // three times across, 3.6 down
      {1440, 1080, {0, 0, 1440, 1080}},    // 4.5 across, 5.4 down
      {1920, 1080, {240, 0, 1440, 1080}},  // pillarboxed
      {1080, 1920, {0, 555, 1080, 810}},   // letterboxed
      {800, 600, {0, 0, 800, 600}},
      {1001, 751, {0, 0, 1001, 751}},  // sizes with no common factor with the source
      {100, 100, {0, 12, 100, 75}},    // smaller than the source: pixels share output pixels
      {33, 25, {0, 0, 33, 25}},
  };
  const std::vector<std::uint8_t> dac = WhiteOne();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
    SharpScaler scaler;
    scaler.Configure(c.W, c.H, c.Picture);
    const FrameRect& p = c.Picture;

    // A white picture fills the rectangle exactly, black round it.
    {
      const Image image = Render(scaler, std::vector<std::uint8_t>(64000, 1), dac);
      int wrong = 0;
      for (int y = 0; y < c.H; ++y) {
        for (int x = 0; x < c.W; ++x) {
          wrong += image.At(x, y) != (Inside(p, x, y) ? 0xFFFFFFFFu : Black);
        }
      }
      EXPECT_EQ(wrong, 0);
    }

    // Light every period-th source column (row), a few source pixels apart so that no
    // output pixel sees two, and add up how much of each reaches the middle row (column).
    for (const bool across : {true, false}) {
      SCOPED_TRACE(across ? "across" : "down");
      const int source = across ? 320 : 200, size = across ? p.Width : p.Height;
      const int period = (source + size - 1) / size + 3;
      std::vector<double> area(source, 0);
      std::vector<int> lowest(source, 1 << 30), highest(source, -1);
      for (int phase = 0; phase < period; ++phase) {
        std::vector<std::uint8_t> pixels(64000, 0);
        for (int i = 0; i < 64000; ++i)
          pixels[i] = ((across ? i % 320 : i / 320) % period) == phase;
        const Image image = Render(scaler, pixels, dac);
        for (int o = 0; o < size; ++o) {
          const std::uint32_t pixel =
              across ? image.At(p.X + o, p.Y + p.Height / 2) : image.At(p.X + p.Width / 2, p.Y + o);
          const int red = (pixel >> 16) & 255;
          ASSERT_EQ(pixel, Black | red * 0x010101u) << "grey at " << o;
          if (red == 0) continue;
          // The lit source pixel nearest to this output pixel's centre.
          const double centre = (o + 0.5) * source / size;
          int lit = static_cast<int>(std::floor(centre)) - phase;
          lit = phase + period * static_cast<int>(std::lround(lit / double(period)));
          ASSERT_GE(lit, 0);
          ASSERT_LT(lit, source);
          area[lit] += red / 255.0;
          lowest[lit] = std::min(lowest[lit], o);
          highest[lit] = std::max(highest[lit], o);
        }
      }
      const double share = double(size) / source;
      for (int s = 0; s < source; ++s) {
        SCOPED_TRACE(testing::Message() << "source " << s);
        EXPECT_NEAR(area[s], share, 0.05);
        // Only the output pixels under its own extent, which begins at s * share.
        EXPECT_GE(lowest[s], static_cast<int>(std::floor(s * share)));
        EXPECT_LE(highest[s], static_cast<int>(std::ceil((s + 1) * share)) - 1);
      }
    }
  }
}

TEST(SharpScaler, PictureReachingPastTheOutputIsCut) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> pixels(64000), dac(768);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
  for (auto& level : dac) level = static_cast<std::uint8_t>(random() % 64);
  SharpScaler whole;
  whole.Configure(1000, 750, {0, 0, 1000, 750});
  const Image reference = Render(whole, pixels, dac);
  SharpScaler cut;
  cut.Configure(900, 700, {-60, -30, 1000, 750});
  const Image image = Render(cut, pixels, dac);
  int wrong = 0;
  for (int y = 0; y < 700; ++y) {
    for (int x = 0; x < 900; ++x) wrong += image.At(x, y) != reference.At(x + 60, y + 30);
  }
  EXPECT_EQ(wrong, 0);

  // No picture at all: black.
  SharpScaler none;
  none.Configure(50, 40, {0, 0, 0, 0});
  const Image black = Render(none, pixels, dac);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 50; ++x) ASSERT_EQ(black.At(x, y), Black);
  }
}

// Drawing again only what a change shows gives the same picture as scaling it all, and
// everything that differs lies inside the rectangle reported.
TEST(SharpScaler, RedrawsWhatAChangeShows) {
  const struct {
    int W, H;
    FrameRect Picture;
  } sizes[] = {
      {960, 720, {0, 0, 960, 720}}, {1920, 1080, {240, 0, 1440, 1080}},
      {800, 600, {0, 0, 800, 600}}, {900, 700, {-60, -30, 1000, 750}},
      {100, 100, {0, 12, 100, 75}},  // fewer output pixels than source pixels
  };
  const FrameRect changes[] = {
      {0, 0, 1, 1},     {319, 199, 1, 1}, {0, 0, 320, 200}, {100, 50, 37, 81},
      {0, 120, 320, 1}, {211, 0, 1, 200}, {-5, -5, 10, 10}, {300, 190, 50, 50},
  };
  std::mt19937 random(5);
  std::vector<std::uint8_t> pixels(64000), dac(768);
  for (auto& level : dac) level = static_cast<std::uint8_t>(random() % 64);
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.W << "x" << size.H);
    SharpScaler scaler;
    scaler.Configure(size.W, size.H, size.Picture);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
    Image image = Render(scaler, pixels, dac);
    // Changes the source pixels of `spans`, redraws them, and compares with a whole scale.
    auto change = [&](const SharpScaler::RowSpans& spans, auto redraw) {
      for (int y = 0; y < 200; ++y) {
        for (int x = std::max<int>(spans[y].From, 0); x < std::min<int>(spans[y].To, 320); ++x) {
          pixels[320 * y + x] = static_cast<std::uint8_t>(random());
        }
      }
      const Image before = image;
      const FrameRect drawn = redraw();
      const Image whole = Render(scaler, pixels, dac);
      int wrong = 0, outside = 0;
      for (int y = 0; y < size.H; ++y) {
        for (int x = 0; x < size.W; ++x) {
          wrong += image.At(x, y) != whole.At(x, y);
          outside += before.At(x, y) != whole.At(x, y) && !Inside(drawn, x, y);
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(outside, 0);
    };
    for (const FrameRect& rect : changes) {
      SCOPED_TRACE(testing::Message() << "change at " << rect.X << "," << rect.Y);
      SharpScaler::RowSpans spans{};
      for (int y = std::max(rect.Y, 0); y < std::min(rect.Y + rect.Height, 200); ++y) {
        spans[y] = {static_cast<std::int16_t>(rect.X),
                    static_cast<std::int16_t>(rect.X + rect.Width)};
      }
      change(spans, [&] {
        return scaler.ScaleChanged(pixels.data(), dac.data(), image.Pixels.data(), image.Pitch,
                                   spans);
      });
    }
    // Changes given row by row: a few pixels here and there, next rows among them.
    SCOPED_TRACE("row by row");
    SharpScaler::RowSpans spans{};
    for (int y = 3; y < 200; y += 1 + static_cast<int>(random() % 9)) {
      const int from = static_cast<int>(random() % 320);
      spans[y] = {static_cast<std::int16_t>(from),
                  static_cast<std::int16_t>(std::min(320, from + 1 + int(random() % 40)))};
    }
    change(spans, [&] {
      return scaler.ScaleChanged(pixels.data(), dac.data(), image.Pixels.data(), image.Pitch,
                                 spans);
    });
  }
}
