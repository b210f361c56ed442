// The picture workers' arithmetic: where the picture goes in the file's frame, and RGB into
// the 4:2:0 video of the .mp4 and .webm encoders.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "outputs/frame_expansion.h"

namespace platform::video {

// Where the picture goes in a frame of the given size: the largest 4:3 rectangle that fits,
// centred, on even pixels so that 4:2:0 chroma never straddles its edge.
FrameRect PictureIn(int width, int height);

// coefficients; the colours of each 2x2 block are averaged for its chroma. A scaled frame
// repeats each source pixel across several output pixels and rows, so a pair of rows like
// the pair above is copied, and a pixel or block like the one before takes its values.
void RgbToYuv420(const std::uint32_t* rgb, int width, int height, AVFrame& out);

}  // namespace platform::video
