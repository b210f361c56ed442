// Sharp scaling of the 320x200 picture, for the window and the video file alike.
//
// The picture is shown at 4:3, as on the monitor: its pixels are 1.2 times taller than
// wide. It is enlarged with nearest-neighbour to the whole multiple at or above the size
// asked for, then brought down to that size with a linear filter, so every source pixel
// covers the same area and edges stay crisp (the "sharp" scaling of the best emulators). A
// whole multiple is pure nearest-neighbour.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace platform {

class SharpScaler {
 public:
  // Prepares for an output of `width` x `height` pixels with the picture in `picture` (a
  // rectangle inside it, normally 4:3); everything outside it is black.
  void Configure(int width, int height, FrameRect picture);
  int Width() const { return width_; }
  int Height() const { return height_; }
  FrameRect Picture() const { return picture_; }

  // Draws 64,000 palette indices through 768 DAC levels (6-bit) into `out`: `Height()` rows
  // of `Width()` pixels 0xFFRRGGBB, `pitch` pixels from one row to the next.
  void Scale(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out,
             int pitch) const;

 private:
  int width_ = 0, height_ = 0;
  FrameRect picture_{0, 0, 0, 0};
  // Implementation tables: free for the implementation to define.
  std::vector<std::int32_t> columns_, rows_;
};

}  // namespace platform
