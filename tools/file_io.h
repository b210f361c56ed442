// Whole-file output for the tools: a file is written beside its place under a temporary
// name and replaces the old one only when complete, so a failed run leaves nothing
// half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "png_io.h"

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& error);

// The whole of a packer that turns one PNG into one binary file:
//   NAME INPUT.png OUTPUT.bin
// A picture that does not fit the format is refused with the packer's message, which stops
// the build.
using PngPacker = bool (*)(const IndexedImage& image, std::vector<std::uint8_t>& packed,
                           std::string& error);
int RunPngPacker(int argc, char** argv, const char* name, PngPacker pack);
