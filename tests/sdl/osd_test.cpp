// The on-screen display's font and layout: every character a message can hold has a glyph
// of its own, and the panels fit whole in the smallest window the show allows.
#include "sdl/osd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sdl/osd_font.h"

namespace {

using platform::Glyph;

bool SameGlyph(const Glyph& a, const Glyph& b) {
  return std::memcmp(a.Rows, b.Rows, sizeof a.Rows) == 0;
}

TEST(OsdFont, EveryPrintableCharacterHasAGlyphOfItsOwn) {
  const Glyph& unknown = platform::GlyphFor('?');
  const Glyph blank{};
  for (char c = 33; c < 127; ++c) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_FALSE(SameGlyph(platform::GlyphFor(c), blank));
    if (c != '?') {
      EXPECT_FALSE(SameGlyph(platform::GlyphFor(c), unknown));
    }
    for (char d = 33; d < c; ++d)
      EXPECT_FALSE(SameGlyph(platform::GlyphFor(c), platform::GlyphFor(d)));
  }
  EXPECT_TRUE(SameGlyph(platform::GlyphFor(' '), blank));
  for (const char symbol : {platform::PlaySymbol, platform::PauseSymbol}) {
    EXPECT_FALSE(SameGlyph(platform::GlyphFor(symbol), unknown));
    EXPECT_FALSE(SameGlyph(platform::GlyphFor(symbol), blank));
  }
  // What the font lacks is a question mark.
  EXPECT_TRUE(SameGlyph(platform::GlyphFor('\x7f'), unknown));
  EXPECT_TRUE(SameGlyph(platform::GlyphFor('\xe9'), unknown));
}

// A panel clipped at the window's edge would lose lines: each panel's background lies
// inside the window, clear of its edges, and the text lies on it.
TEST(OsdLayout, ThePanelsFitWholeInTheSmallestWindowAndInALargeOne) {
  platform::Overlay help, study;
  help.Help = platform::HelpLines();
  study.Study = {"frame 10000  2:24.3  scene F",
                 "music pos 25 row 63, next pos 25 row 64",
                 "waiting on loop NextOrder>=14 NextRow>=56",
                 "in scenes/scroller_flight.cpp:1000",
                 "frames shown 10000 of 10000 retraces",
                 "no audio device: the picture follows the clock"};
  for (const auto& [width, height] : {std::pair{320, 240}, std::pair{1920, 1080}}) {
    for (const platform::Overlay* overlay : {&help, &study}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      const auto paints = platform::LayOutOverlay(*overlay, width, height);
      ASSERT_GT(paints.size(), 1u);
      const platform::FrameRect panel = paints[0].Rect;
      EXPECT_LT(paints[0].Alpha, 255);  // translucent
      EXPECT_GT(panel.X, 0);
      EXPECT_GT(panel.Y, 0);
      EXPECT_LT(panel.X + panel.Width, width);
      EXPECT_LT(panel.Y + panel.Height, height);
      for (std::size_t i = 1; i < paints.size(); ++i) {
        const platform::FrameRect& r = paints[i].Rect;
        EXPECT_TRUE(r.X >= panel.X && r.Y >= panel.Y && r.X + r.Width <= panel.X + panel.Width &&
                    r.Y + r.Height <= panel.Y + panel.Height);
      }
    }
  }
}

// A fading message keeps its strength the same all over: no pixel is painted twice.
TEST(OsdLayout, AMessagePaintsEachPixelOnce) {
  platform::Overlay overlay;
  overlay.Message = {"0:41.8 / 2:24.4  scene C"};
  overlay.Opacity = 100;
  const int width = 960, height = 720;
  std::vector<int> count(static_cast<std::size_t>(width) * height, 0);
  for (const auto& paint : platform::LayOutOverlay(overlay, width, height)) {
    EXPECT_EQ(paint.Alpha, 100);
    for (int y = paint.Rect.Y; y < paint.Rect.Y + paint.Rect.Height; ++y) {
      for (int x = paint.Rect.X; x < paint.Rect.X + paint.Rect.Width; ++x) ++count[y * width + x];
    }
  }
  EXPECT_EQ(*std::max_element(count.begin(), count.end()), 1);
}

}  // namespace
