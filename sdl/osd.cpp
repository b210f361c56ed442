#include "sdl/osd.h"

#include <algorithm>
#include <string>

#include "sdl/osd_font.h"

namespace platform {

namespace {

constexpr std::uint32_t White = 0xFFFFFF, Black = 0x000000, PanelColour = 0x101018;
constexpr std::uint8_t PanelAlpha = 176;
// A character cell in font pixels: the glyph and a column of space; a line and two rows.
constexpr int CellWidth = GlyphWidth + 1, LineHeight = GlyphHeight + 2;

class Layout {
 public:
  Layout(int width, int height) : width_(width), height_(height), s_(OverlayScale(width, height)) {}

  int Scale() const { return s_; }
  // The size of a block of text, with its outline, in window pixels.
  int TextWidth(const std::vector<std::string>& lines) const {
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    return (static_cast<int>(longest) * CellWidth + 1) * s_;
  }
  int TextHeight(const std::vector<std::string>& lines) const {
    return (static_cast<int>(lines.size()) * LineHeight) * s_;
  }

  void Rect(int x, int y, int w, int h, std::uint32_t colour, std::uint8_t alpha) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
    if (x1 <= x0 || y1 <= y0 || alpha == 0) return;
    paints_.push_back({{x0, y0, x1 - x0, y1 - y0}, colour, alpha});
  }

  // White text with a black outline one font pixel wide, its top left corner at (x, y). The
  // glyphs and their outline are one mask, so that a fading text is the same strength all
  // over, with no overlap drawn twice.
  void Text(const std::vector<std::string>& lines, int x, int y, std::uint8_t alpha) {
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    const int columns = static_cast<int>(longest) * CellWidth + 1;
    const int rows = static_cast<int>(lines.size()) * LineHeight;
    if (columns <= 1 || rows == 0) return;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(columns) * rows, 0);
    const auto at = [&](int cx, int cy) -> std::uint8_t& {
      return mask[static_cast<std::size_t>(cy) * columns + cx];
    };
    for (std::size_t l = 0; l < lines.size(); ++l) {
      for (std::size_t c = 0; c < lines[l].size(); ++c) {
        const Glyph& glyph = GlyphFor(lines[l][c]);
        for (int gy = 0; gy < GlyphHeight; ++gy) {
          for (int gx = 0; gx < GlyphWidth; ++gx) {
            if (!(glyph.Rows[gy] >> gx & 1)) continue;
            const int cx = 1 + static_cast<int>(c) * CellWidth + gx;
            const int cy = 1 + static_cast<int>(l) * LineHeight + gy;
            at(cx, cy) = 2;
            for (int dy = -1; dy <= 1; ++dy) {
              for (int dx = -1; dx <= 1; ++dx) {
                std::uint8_t& near = at(cx + dx, cy + dy);
                if (near == 0) near = 1;
              }
            }
          }
        }
      }
    }
    // Runs of one kind along each row of the mask become one rectangle.
    for (int cy = 0; cy < rows; ++cy) {
      for (int cx = 0; cx < columns;) {
        const std::uint8_t kind = at(cx, cy);
        int end = cx + 1;
        while (end < columns && at(end, cy) == kind) ++end;
        if (kind != 0) {
          Rect(x + cx * s_, y + cy * s_, (end - cx) * s_, s_, kind == 2 ? White : Black, alpha);
        }
        cx = end;
      }
    }
  }

  // Text on a translucent panel with a margin of two font pixels; (x, y) is the panel's
  // corner.
  void Panel(const std::vector<std::string>& lines, int x, int y) {
    const int margin = 2 * s_;
    Rect(x, y, TextWidth(lines) + 2 * margin, TextHeight(lines) + 2 * margin, PanelColour,
         PanelAlpha);
    Text(lines, x + margin, y + margin, 255);
  }
  int PanelWidth(const std::vector<std::string>& lines) const { return TextWidth(lines) + 4 * s_; }
  int PanelHeight(const std::vector<std::string>& lines) const {
    return TextHeight(lines) + 4 * s_;
  }

  // The seek bar at (x, y), `w` wide: the scenes' letters over their marks, a white frame
  // filled to `at`, all outlined in black.
  int Bar(int x, int y, int w, double at, const std::vector<BarMark>& marks, std::uint8_t alpha) {
    const int letters = LineHeight * s_;
    const int top = y + letters, h = 11 * s_;
    const int inner = w - 4 * s_;
    Rect(x, top, w, h, Black, alpha);
    Rect(x + s_, top + s_, w - 2 * s_, s_, White, alpha);
    Rect(x + s_, top + h - 2 * s_, w - 2 * s_, s_, White, alpha);
    Rect(x + s_, top + 2 * s_, s_, h - 4 * s_, White, alpha);
    Rect(x + w - 2 * s_, top + 2 * s_, s_, h - 4 * s_, White, alpha);
    const int filled = static_cast<int>(std::clamp(at, 0.0, 1.0) * (inner - 2 * s_) + 0.5);
    Rect(x + 3 * s_, top + 3 * s_, filled, h - 6 * s_, White, alpha);
    for (const BarMark& mark : marks) {
      const int mx = x + 2 * s_ + static_cast<int>(std::clamp(mark.At, 0.0, 1.0) * inner);
      // A black notch through the bar, and the letter above it.
      Rect(mx, top, s_, h, Black, alpha);
      Text({std::string(1, mark.Letter)}, mx - (CellWidth * s_) / 2, y, alpha);
    }
    return letters + h;
  }

  std::vector<OverlayPaint> Take() { return std::move(paints_); }

 private:
  int width_, height_, s_;
  std::vector<OverlayPaint> paints_;
};

}  // namespace

int OverlayScale(int width, int height) {
  return std::max(1, std::min(height / 300, width / 400));
}

std::vector<OverlayPaint> LayOutOverlay(const Overlay& overlay, int width, int height) {
  Layout layout(width, height);
  const int s = layout.Scale();
  if (!overlay.Study.empty()) {
    // Bottom left, out of the way of the messages.
    layout.Panel(overlay.Study, 4 * s, height - 4 * s - layout.PanelHeight(overlay.Study));
  }
  if (!overlay.Help.empty()) {
    layout.Panel(overlay.Help, (width - layout.PanelWidth(overlay.Help)) / 2,
                 (height - layout.PanelHeight(overlay.Help)) / 2);
  }
  if (overlay.Opacity > 0 && (!overlay.Message.empty() || overlay.Bar)) {
    int y = 4 * s;
    layout.Text(overlay.Message, 4 * s, y, overlay.Opacity);
    y += layout.TextHeight(overlay.Message);
    if (overlay.Bar) {
      const int w = std::min(width - 8 * s, 240 * s);
      layout.Bar((width - w) / 2, y + 2 * s, w, overlay.BarAt, overlay.Marks, overlay.Opacity);
    }
  }
  return layout.Take();
}

FrameRect PaintedArea(const std::vector<OverlayPaint>& paints) {
  if (paints.empty()) return {0, 0, 0, 0};
  int x0 = paints[0].Rect.X, y0 = paints[0].Rect.Y;
  int x1 = x0 + paints[0].Rect.Width, y1 = y0 + paints[0].Rect.Height;
  for (const OverlayPaint& paint : paints) {
    x0 = std::min(x0, paint.Rect.X);
    y0 = std::min(y0, paint.Rect.Y);
    x1 = std::max(x1, paint.Rect.X + paint.Rect.Width);
    y1 = std::max(y1, paint.Rect.Y + paint.Rect.Height);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

void BlendPaints(const std::vector<OverlayPaint>& paints, std::uint32_t* pixels, int width,
                 int height, int pitch) {
  for (const OverlayPaint& paint : paints) {
    const FrameRect& r = paint.Rect;
    const int x0 = std::max(r.X, 0), x1 = std::min(r.X + r.Width, width);
    const int y0 = std::max(r.Y, 0), y1 = std::min(r.Y + r.Height, height);
    const std::uint32_t a = paint.Alpha, keep = 255 - a;
    const std::uint32_t red = (paint.Colour >> 16 & 0xFF) * a,
                        green = (paint.Colour >> 8 & 0xFF) * a, blue = (paint.Colour & 0xFF) * a;
    for (int y = y0; y < y1; ++y) {
      std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t p = row[x];
        if (a == 255) {
          row[x] = 0xFF000000u | paint.Colour;
          continue;
        }
        const std::uint32_t r8 = ((p >> 16 & 0xFF) * keep + red + 127) / 255;
        const std::uint32_t g8 = ((p >> 8 & 0xFF) * keep + green + 127) / 255;
        const std::uint32_t b8 = ((p & 0xFF) * keep + blue + 127) / 255;
        row[x] = 0xFF000000u | r8 << 16 | g8 << 8 | b8;
      }
    }
  }
}

}  // namespace platform
