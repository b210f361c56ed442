// Sharp scaling of the 320x200 picture, for the window and the video file alike.
//
// The picture is shown at 4:3, as on the monitor: its pixels are 1.2 times taller than
// wide. It is enlarged with nearest-neighbour to the whole multiple at or above the size
// asked for, then brought down to that size with a linear filter, so every source pixel
// covers the same area and edges stay crisp (the "sharp" scaling of the best emulators). A
// whole multiple is pure nearest-neighbour.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "outputs/frame_expansion.h"

namespace platform {

class SharpScaler {
 public:
  // Prepares for an output of `width` x `height` pixels with the picture in `picture` (a
  // rectangle inside it, normally 4:3); everything outside it is black. A picture reaching
  // past the output is cut at its edges.
  void Configure(int width, int height, FrameRect picture);
  int Width() const { return width_; }
  int Height() const { return height_; }
  FrameRect Picture() const { return picture_; }

  // Draws 64,000 palette indices through 768 DAC levels (6-bit) into `out`: `Height()` rows
  // of `Width()` pixels 0xFFRRGGBB, `pitch` pixels from one row to the next.
  void Scale(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out,
             int pitch) const;
  // Draws again only the output pixels that show the source pixels changed, in an `out`
  // that holds the last Scale of this configuration; returns the output rectangle drawn
  // (empty when nothing shows). The changes are given row by row: source columns
  // [From, To) of each source row (none where From >= To).
  struct Span {
    std::int16_t From, To;
  };
  using RowSpans = std::array<Span, 200>;
  FrameRect ScaleChanged(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out,
                         int pitch, const RowSpans& changed) const;

 private:
  // One axis of the picture. Box-filtering the nearest-neighbour enlargement is the same as
  // box-filtering the source itself, so each output coordinate holds the source
  // coordinates it covers and their shares in 256ths (summing to 256); away from the
  // source pixels' edges that is one coordinate with all of it.
  struct Axis {
    std::vector<std::int32_t> First, Count, Start;
    std::vector<std::uint16_t> Weights;
    // When the output is at least as large as the source no output pixel sees more than
    // two source pixels, and the axis reads as runs: source pixel s gives Pure[s] output
    // pixels of its own and then, when Edge[s] is not 0, one that has Edge[s] 256ths of it
    // and the rest of s + 1.
    std::vector<std::uint16_t> Pure, Edge;
    // Where the output of source pixel s begins (one more entry: the size).
    std::vector<std::int32_t> At;
    // Whether any Edge is set; how many stores of four pixels the longest run needs (0:
    // more than two).
    bool Edges = false;
    int Stores = 0;
  };
  static Axis MakeAxis(int source, int size);
  // Source pixels [from, to) of a row scaled across into `out`, a whole row of the picture.
  void ScaleRow(const std::uint8_t* row, const std::uint32_t* colours, int from, int to,
                std::uint32_t* out) const;
  FrameRect Draw(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out, int pitch,
                 const RowSpans& changed) const;

  int width_ = 0, height_ = 0;
  FrameRect picture_{0, 0, 0, 0};
  // The part of the picture inside the output.
  FrameRect visible_{0, 0, 0, 0};
  Axis columns_, rows_;
  // The source rows scaled across, `visible_.Width` pixels each: filled by every Scale.
  mutable std::vector<std::uint32_t> across_;
  // Draw's lists: the output columns of each picture row to draw, the source columns of
  // each source row to scale across.
  mutable std::vector<std::pair<int, int>> spans_;
  mutable RowSpans needed_;
};

}  // namespace platform
