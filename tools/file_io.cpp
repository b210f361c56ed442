/*
 * Writes finished data to disk by way of a temporary file, and runs a one-picture packer around
 * that: read, pack in memory, then write.
 */
#include "file_io.h"

#include <cstdio>

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
  const std::string temp = path + ".tmp";
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) {
    error = "cannot write " + temp;
    return false;
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  // fclose runs first, even after a short write, because flushing the buffer can itself fail; the
  // rename happens only when both succeeded.
  if (std::fclose(file) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

int RunPngPacker(int argc, char** argv, const char* name, PngPacker pack) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT.png OUTPUT.bin\n", name);
    return 2;
  }
  const std::string input = argv[1], output = argv[2];
  IndexedImage image;
  std::string error;
  std::vector<std::uint8_t> packed;
  // A failed read skips pack, so error still holds the reader's message.
  if (!ReadIndexedPng(input, image, error) || !pack(image, packed, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", name, input.c_str(), error.c_str());
    return 1;
  }
  if (!ReplaceFile(output, packed.data(), packed.size(), error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return 1;
  }
  return 0;
}
