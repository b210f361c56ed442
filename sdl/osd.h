// The window's on-screen display: an Overlay (platform/viewing.h) laid out in the window's
// pixels as rectangles of one colour each, sharp at every size. The text is the display's
// own bitmap font at a whole multiple chosen from the window's size, outlined in black so
// that it reads over any picture.
#pragma once

#include <cstdint>
#include <vector>

#include "outputs/frame_expansion.h"
#include "presentation/scenes_and_title.h"

namespace platform {

struct OverlayPaint {
  FrameRect Rect;
  std::uint32_t Colour;  // 0xRRGGBB
  std::uint8_t Alpha;    // 255: opaque
};

// The multiple of the font's pixels for a window of this size.
int OverlayScale(int width, int height);

// The rectangles that draw `overlay` in a window of `width` x `height`, in the order they
// are painted; none lie outside the window.
std::vector<OverlayPaint> LayOutOverlay(const Overlay& overlay, int width, int height);

// The smallest rectangle holding them all (empty when there are none).
FrameRect PaintedArea(const std::vector<OverlayPaint>& paints);

// Blends them over `pixels`: `height` rows of `width` pixels 0xFFRRGGBB, `pitch` pixels from
// one row to the next.
void BlendPaints(const std::vector<OverlayPaint>& paints, std::uint32_t* pixels, int width,
                 int height, int pitch);

}  // namespace platform
