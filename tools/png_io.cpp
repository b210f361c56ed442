/*
 * Converts between PNG data and IndexedImage through libpng. Reading unpacks an indexed or grey
 * file to one index per byte and gives grey files a palette of their own. Writing first encodes
 * the whole PNG into memory; the stream writer then sends those bytes out, and the path writer
 * wraps that in a temporary file and a rename. Once setjmp has run, a libpng error jumps back to
 * it in the same function, which frees the libpng structs and returns false.
 */
#include "png_io.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool ReadIndexedPng(const std::string& path, IndexedImage& image, std::string& error) {
  File file(std::fopen(path.c_str(), "rbe"));
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failures, as it also stays null when png could not be created.
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory reading " + path;
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + " is not a readable PNG";
    return false;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // Samples of these two types fit a byte and can serve directly as indices; 16-bit grey cannot.
  if ((colourType != PNG_COLOR_TYPE_PALETTE && colourType != PNG_COLOR_TYPE_GRAY) || depth > 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + " is not an indexed or grey PNG of at most 8 bits";
    return false;
  }
  // Unpacks to one byte per pixel, which the row pointers below rely on: a 1-bit row of 8 pixels
  // would otherwise arrive as a single byte.
  if (depth < 8) png_set_packing(png);
  png_read_update_info(png, info);
  image.Width = static_cast<int>(png_get_image_width(png, info));
  image.Height = static_cast<int>(png_get_image_height(png, info));
  image.BitDepth = depth;
  image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height, 0);
  // The rows point into Pixels, so libpng decodes in place; Pixels must not be resized before the
  // read ends.
  std::vector<png_bytep> rows(image.Height);
  for (int y = 0; y < image.Height; ++y)
    rows[y] = &image.Pixels[static_cast<size_t>(y) * image.Width];
  png_read_image(png, rows.data());
  image.Colours.clear();
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) {
      image.Colours.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
  } else {
    // Spreads the grey levels evenly over 0-255: depth 2 gives 4 levels, 0, 85, 170 and 255.
    const int levels = 1 << depth;
    for (int i = 0; i < levels; ++i) {
      const auto v = static_cast<std::uint8_t>(i * 255 / (levels - 1));
      image.Colours.push_back({v, v, v});
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + size);
}

// Passed because libpng, given a null flush function, would fall back to flushing the vector as if
// it were a FILE.
void FlushNothing(png_structp) {}

}  // namespace

// After a failure `bytes` may hold part of a PNG.
bool EncodeIndexedPng(const IndexedImage& image, std::vector<std::uint8_t>& bytes,
                      std::string& error, PngEffort effort) {
  bytes.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory encoding a PNG";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode a PNG of " + std::to_string(image.Width) + "x" +
            std::to_string(image.Height);
    return false;
  }
  png_set_write_fn(png, &bytes, AppendBytes, FlushNothing);
  if (effort == PngEffort::Fast) {
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  }
  png_set_IHDR(png, info, image.Width, image.Height, image.BitDepth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (const auto& c : image.Colours) colours.push_back({c[0], c[1], c[2]});
  // libpng rejects an empty palette for an indexed image, so a single black entry stands in.
  if (colours.empty()) colours.push_back({0, 0, 0});
  png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  // Pixels holds a byte per index; this squeezes them to the stored depth, eight to a byte at
  // depth 1.
  if (image.BitDepth < 8) png_set_packing(png);
  for (int y = 0; y < image.Height; ++y) {
    png_write_row(png, &image.Pixels[static_cast<size_t>(y) * image.Width]);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Encoding finishes before the first write, so an image that cannot be encoded leaves the stream
// untouched.
bool WriteIndexedPng(std::FILE* file, const IndexedImage& image, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!EncodeIndexedPng(image, bytes, error)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::ferror(file)) {
    error = "the PNG could not be written";
    return false;
  }
  return true;
}

bool WriteIndexedPng(const std::string& path, const IndexedImage& image, std::string& error) {
  const std::string temp = path + ".tmp";
  File file(std::fopen(temp.c_str(), "wbe"));
  if (!file) {
    error = "cannot create " + temp;
    return false;
  }
  std::string why;
  // The flush brings out errors on buffered data while the old file is still in place.
  if (!WriteIndexedPng(file.get(), image, why) || std::fflush(file.get()) != 0 ||
      std::ferror(file.get())) {
    file.reset();
    std::remove(temp.c_str());
    error = "cannot write " + path;
    return false;
  }
  // Closed before the rename, since some platforms refuse to rename an open file.
  file.reset();
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error = "cannot replace " + path;
    return false;
  }
  return true;
}
