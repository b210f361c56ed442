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

// Writes the image through a temporary file that replaces `path` only when complete.
bool WriteIndexedPng(const std::string& path, const IndexedImage& image, std::string& error);
// Writes the image to an open stream, which stays open (and is not flushed).
bool WriteIndexedPng(std::FILE* file, const IndexedImage& image, std::string& error);
