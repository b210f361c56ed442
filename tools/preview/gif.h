// A small GIF89a writer: indexed frames, each with its own 256-colour table, compressed
// with GIF's variable-width LZW, in a file that loops for ever.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct GifFrame {
  // Where the frame's rectangle lies on the screen, and its pixels (palette indices, row by
  // row). A rectangle smaller than the screen leaves the rest as the frames before drew it.
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<std::uint8_t> Pixels;
  std::array<std::array<std::uint8_t, 3>, 256> Colours{};  // 8-bit red, green, blue
  int Delay = 0;                                           // in hundredths of a second
};

// GIF's LZW code stream of `pixels` (8-bit indices), split into data sub-blocks and ended
// by the empty one, as it follows an image descriptor: the minimum code size (8) first.
std::vector<std::uint8_t> GifLzw(const std::vector<std::uint8_t>& pixels);

// The bytes of a looping GIF89a file of `width` x `height` with the frames in order.
std::vector<std::uint8_t> EncodeGif(int width, int height, const std::vector<GifFrame>& frames);
