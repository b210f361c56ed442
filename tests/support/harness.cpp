/*
 * Runs the show on a virtual clock for tests and hands them its frames. Booting comes first, then
 * the music; after that each wait calls Idle until the music position is reached. Frames arrive
 * through a callback, and one can be written out as a PNG.
 */
#include "tests/support/harness.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include "outputs/sharp_scaler.h"

void FrameCallbackSink::ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                                  const std::uint8_t* dac) {
  // The pixel and DAC pointers are passed on uncopied; music position and time are read at the
  // moment of the call.
  callback_({frame, pixels, dac, platform::MusicPosition(), platform::Now()});
}

void BootVirtualMachine(std::vector<std::unique_ptr<platform::FrameSink>> sinks) {
  platform::MachineConfig config;
  config.RealClock = false;
  config.Sinks = std::move(sinks);
  platform::Boot(std::move(config));
}

void BootVirtualMachine(std::function<void(const CapturedFrame&)> onFrame) {
  std::vector<std::unique_ptr<platform::FrameSink>> sinks;
  sinks.push_back(std::make_unique<FrameCallbackSink>(std::move(onFrame)));
  BootVirtualMachine(std::move(sinks));
}

void StartShowMusic() {
  platform::GusReset();
  platform::GusLoadModule(INTRO_MODULE_PATH);
  // A failed assertion returns from this function only: play is not started, but the caller runs
  // on.
  ASSERT_TRUE(platform::ModuleLoaded) << "cannot load " << INTRO_MODULE_PATH;
  platform::GusStartPlay();
}

void RunMusicUntil(std::uint16_t order, std::uint16_t row) {
  // A reference, so that the loops see the position move. Waiting for (3, 16) when already at (4,
  // 0) ends at row 16 of order 4.
  const auto& p = platform::MusicPosition();
  while (p.Order < order) platform::Idle();
  while (p.Row < row) platform::Idle();
}

bool SaveFramePng(const char* path, const std::uint8_t* pixels, const std::uint8_t* dac) {
  constexpr int Width = 640, Height = 480;
  platform::SharpScaler scaler;
  scaler.Configure(Width, Height, {0, 0, Width, Height});
  std::vector<std::uint32_t> scaled(static_cast<std::size_t>(Width) * Height);
  scaler.Scale(pixels, dac, scaled.data(), Width);
  std::vector<png_byte> rgb;
  rgb.reserve(scaled.size() * 3);
  for (const std::uint32_t pixel : scaled) {
    // The casts keep the low byte: 0xFF204060 becomes 20, 40, 60 and the top byte is dropped.
    rgb.insert(rgb.end(), {png_byte(pixel >> 16), png_byte(pixel >> 8), png_byte(pixel)});
  }
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Volatile, so the value set after setjmp survives a longjmp.
  volatile bool written = false;
  // An error inside libpng jumps back here with a nonzero result, skipping to the cleanup with
  // `written` still false.
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < Height; ++y) {
      png_write_row(png, &rgb[static_cast<std::size_t>(y) * Width * 3]);
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  // Closing comes first so that it happens even after a failed write; a failed final flush also
  // gives false.
  return std::fclose(file) == 0 && written;
}
