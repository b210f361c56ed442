// Reading and writing palette-indexed PNG images (1, 2, 4 or 8 bits per pixel).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct IndexedImage {
  int Width = 0;
  int Height = 0;
  int BitDepth = 8;                                  // 1, 2, 4 or 8 bits per stored pixel
  std::vector<std::uint8_t> Pixels;                  // one palette index per pixel, row by row
  std::vector<std::array<std::uint8_t, 3>> Colours;  // 8-bit red, green, blue
};

// Reads an indexed PNG; grey images of up to 8 bits are read as indices too.
// On failure returns false and says why in `error`.
bool ReadIndexedPng(const std::string& path, IndexedImage& image, std::string& error);

// How hard the encoder works: Small is libpng's default (zlib level 6, the best filter for
// each row), for assets kept in the repository; Fast compresses runs only (zlib's RLE
// strategy) after the "up" filter, about six times as fast for files about an eighth
// larger, for frames captured by the thousand.
enum class PngEffort { Small, Fast };

// Encodes the image as a PNG file's bytes into `bytes` (replacing what it held).
bool EncodeIndexedPng(const IndexedImage& image, std::vector<std::uint8_t>& bytes,
                      std::string& error, PngEffort effort = PngEffort::Small);

// Writes the image through a temporary file that replaces `path` only when complete.
bool WriteIndexedPng(const std::string& path, const IndexedImage& image, std::string& error);
// Writes the image to an open stream, which stays open (and is not flushed).
bool WriteIndexedPng(std::FILE* file, const IndexedImage& image, std::string& error);
