// The README's preview: the GIF writer read back by a decoder of the test's own, and the
// committed docs/preview.gif against the frames of a fresh headless run.
#include "preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

// One image of a GIF file as it is stored.
struct StoredImage {
  // Delay is in hundredths of a second and stays -1 when no graphic control extension came before
  // the image.
  int Left = 0, Top = 0, Width = 0, Height = 0, Delay = -1;
  std::vector<std::uint8_t> Pixels;
  // Filled only from the image's own colour table; it stays empty when the image relies on the
  // file's shared one, which Read skips.
  std::vector<std::array<std::uint8_t, 3>> Colours;
};

struct StoredGif {
  int Width = 0, Height = 0;
  bool Loops = false;
  std::vector<StoredImage> Images;
};

// GIF's LZW, read as the format describes it: the code width grows when the next free code
// no longer fits it, and a clear code starts again.
std::vector<std::uint8_t> Unpack(int minimum, const std::vector<std::uint8_t>& data) {
  // The two codes after the plain colours are reserved: with a minimum of 8, codes 0 to 255 are
  // colours, 256 clears and 257 ends, so the first learned string gets 258.
  const int clear = 1 << minimum, end = clear + 1;
  std::vector<std::vector<std::uint8_t>> table;
  int width = 0, previous = -1;
  const auto reset = [&] {
    // The clear and end codes keep empty slots, so that a code is always its string's index in the
    // table.
    table.assign(static_cast<std::size_t>(end + 1), {});
    for (int i = 0; i < clear; ++i) table[static_cast<std::size_t>(i)] = {std::uint8_t(i)};
    width = minimum + 1;
    previous = -1;
  };
  reset();
  std::vector<std::uint8_t> out;
  std::size_t bit = 0;
  while (bit + static_cast<std::size_t>(width) <= data.size() * 8) {
    int code = 0;
    // Codes are packed from the lowest bit of each byte upwards and may straddle bytes.
    for (int i = 0; i < width; ++i, ++bit) code |= (data[bit / 8] >> (bit % 8) & 1) << i;
    if (code == clear) {
      reset();
      continue;
    }
    if (code == end) return out;
    std::vector<std::uint8_t> entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[static_cast<std::size_t>(code)];
    } else if (code == static_cast<int>(table.size()) && previous >= 0) {
      entry = table[static_cast<std::size_t>(previous)];
      entry.push_back(entry.front());
    } else {
      ADD_FAILURE() << "code " << code << " is not in the table";
      return out;
    }
    // The first code after a clear has no predecessor and adds nothing. A full table of 4096
    // strings stays as it is until the next clear.
    if (previous >= 0 && table.size() < 4096) {
      std::vector<std::uint8_t> added = table[static_cast<std::size_t>(previous)];
      added.push_back(entry.front());
      table.push_back(std::move(added));
      // At 512 strings the next one would be code 512, which needs 10 bits, so the width grows
      // from 9 here. It stops at 12, the widest code GIF allows.
      if (table.size() == (1u << width) && width < 12) ++width;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    previous = code;
  }
  ADD_FAILURE() << "no end code";
  return out;
}

// Walks the file block by block up to the trailer 0x3B, unpacking each image as it comes. Damage
// is reported as a test failure, and what was read so far is returned.
StoredGif Read(const std::vector<std::uint8_t>& bytes) {
  StoredGif gif;
  std::size_t at = 0;
  const auto byte = [&]() -> int {
    if (at < bytes.size()) return bytes[at++];
    // The 0 returned past the end closes a run of data blocks and is no known introducer, so the
    // loops below still finish.
    ADD_FAILURE() << "the file ends early";
    return 0;
  };
  const auto word = [&] { return byte() | byte() << 8; };
  const auto blocks = [&] {
    std::vector<std::uint8_t> data;
    // Data comes in blocks of up to 255 bytes, each after its length; a length of 0 ends the run.
    while (const int length = byte()) {
      for (int i = 0; i < length; ++i) data.push_back(static_cast<std::uint8_t>(byte()));
    }
    return data;
  };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  at = 6;
  gif.Width = word();
  gif.Height = word();
  const int flags = byte();
  at += 2;
  // The low three bits give the shared table's size: 7 means 256 colours, 768 bytes to skip.
  if (flags & 0x80) at += 3u << ((flags & 7) + 1);
  int delay = -1;
  for (;;) {
    const int introducer = byte();
    if (introducer == 0x3B) return gif;
    if (introducer == 0x21) {
      const int label = byte();
      const std::vector<std::uint8_t> data = blocks();
      // The graphic control extension's one block: flags, the delay, the transparent index.
      if (label == 0xF9 && data.size() == 4) delay = data[1] | data[2] << 8;
      if (label == 0xFF && std::string(data.begin(), data.end()).starts_with("NETSCAPE2.0")) {
        gif.Loops = true;
      }
      continue;
    }
    if (introducer != 0x2C) {
      ADD_FAILURE() << "unknown block " << introducer << " at " << at;
      return gif;
    }
    StoredImage image;
    image.Left = word();
    image.Top = word();
    image.Width = word();
    image.Height = word();
    image.Delay = delay;
    const int imageFlags = byte();
    EXPECT_FALSE(imageFlags & 0x40) << "interlaced";
    if (imageFlags & 0x80) {
      for (int i = 0; i < 1 << ((imageFlags & 7) + 1); ++i) {
        // Braces evaluate the three reads from left to right, which keeps red, green and blue in
        // file order.
        image.Colours.push_back({std::uint8_t(byte()), std::uint8_t(byte()), std::uint8_t(byte())});
      }
    }
    const int minimum = byte();
    image.Pixels = Unpack(minimum, blocks());
    gif.Images.push_back(std::move(image));
    // A delay belongs to one image only; without this, a missing extension would go unnoticed
    // behind the last image's value.
    delay = -1;
  }
}

TEST(Gif, WhatIsWrittenReadsBack) {
  std::mt19937 random(7);
  struct Case {
    const char* Name;
    int Width, Height;
    std::vector<std::uint8_t> Pixels;
  } cases[] = {
      {"one pixel", 1, 1, {42}},
      {"one colour: strings that repeat their own start", 320, 200,
       std::vector<std::uint8_t>(64000, 9)},
      {"noise: the table fills and starts again many times", 320, 200, {}},
      {"every index in turn: a code past every width", 256, 64, {}},
  };
  cases[2].Pixels.resize(64000);
  for (auto& p : cases[2].Pixels) p = std::uint8_t(random());
  cases[3].Pixels.resize(256 * 64);
  for (std::size_t i = 0; i < cases[3].Pixels.size(); ++i) {
    // 7 shares no factor with 256, so each row of 256 pixels holds every index once; i / 256
    // starts each row one higher than the last.
    cases[3].Pixels[i] = std::uint8_t(i * 7 + i / 256);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GifFrame frame;
    frame.Width = c.Width;
    frame.Height = c.Height;
    frame.Pixels = c.Pixels;
    frame.Delay = 123;
    // The channels run in opposite directions, so swapped channels or shifted entries show up.
    for (int i = 0; i < 256; ++i) frame.Colours[i] = {std::uint8_t(i), std::uint8_t(255 - i), 7};
    const StoredGif gif = Read(EncodeGif(c.Width, c.Height, {frame, frame}));
    EXPECT_EQ(gif.Width, c.Width);
    EXPECT_EQ(gif.Height, c.Height);
    EXPECT_TRUE(gif.Loops);
    ASSERT_EQ(gif.Images.size(), 2u);
    for (const StoredImage& image : gif.Images) {
      EXPECT_EQ(image.Delay, 123);
      EXPECT_EQ(image.Width * image.Height, c.Width * c.Height);
      EXPECT_TRUE(image.Pixels == c.Pixels);
      // std::equal would also accept a table that is merely a shorter beginning of the right one,
      // even an empty one.
      ASSERT_EQ(image.Colours.size(), 256u);
      EXPECT_TRUE(std::equal(image.Colours.begin(), image.Colours.end(), frame.Colours.begin()));
    }
  }
}

// The committed preview shows the frames a fresh run gives at the clips' times, each for as
// long as the show does: made again (cmake --build build --target preview) when the show
// changes.
TEST(Preview, TheCommittedGifIsTheShowsFramesAtTheClipsTimes) {
  const std::string path = INTRO_SOURCE_DIR "/docs/preview.gif";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_LE(bytes.size(), 4u << 20);
  std::vector<PreviewFrame> frames;
  std::string error;
  ASSERT_TRUE(CapturePreview(INTRO_MODULE_PATH, frames, error)) << error;

  const StoredGif gif = Read(bytes);
  EXPECT_EQ(gif.Width, 320);
  EXPECT_EQ(gif.Height, 200);
  EXPECT_TRUE(gif.Loops);
  ASSERT_EQ(gif.Images.size(), frames.size())
      << path << " is not made from the show as it is: cmake --build build --target preview";
  // Carried over from image to image: one that covers only part of the screen leaves the rest as
  // the images before it drew it.
  std::vector<std::uint8_t> screen(64000);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(testing::Message()
                 << "preview frame " << i << ", the show's " << frames[i].Number);
    const StoredImage& image = gif.Images[i];
    ASSERT_LE(image.Left + image.Width, 320);
    ASSERT_LE(image.Top + image.Height, 200);
    // Keeps the row copies below inside the image's pixels.
    ASSERT_EQ(image.Pixels.size(), std::size_t(image.Width) * image.Height);
    for (int y = 0; y < image.Height; ++y) {
      std::copy_n(image.Pixels.begin() + y * image.Width, image.Width,
                  screen.begin() + (image.Top + y) * 320 + image.Left);
    }
    ASSERT_TRUE(screen == frames[i].Pixels) << "cmake --build build --target preview";
    ASSERT_EQ(image.Colours.size(), 256u);
    for (int c = 0; c < 256; ++c) {
      for (int k = 0; k < 3; ++k) {
        // The DAC's 6-bit level spread over 8 bits, as the PNG frames have it.
        const int level = frames[i].Dac[3 * c + k] & 63;
        // The top bits are repeated at the bottom, so the full range is reached: 63 gives 255, 32
        // gives 130, 0 stays 0.
        ASSERT_EQ(image.Colours[c][k], level << 2 | level >> 4) << "colour " << c;
      }
    }
    EXPECT_EQ(image.Delay, frames[i].Delay);
  }

  // Each clip takes the frames of its stretch of its scene, every PreviewStep-th, and lasts
  // as long as that stretch does, to a hundredth of a second.
  std::size_t at = 0;
  for (const PreviewClip& clip : PreviewClips()) {
    SCOPED_TRACE(testing::Message() << "scene " << clip.Scene << " from " << clip.From);
    const std::size_t first = at;
    int hundredths = 0;
    // A clip's first frame is exempt from the step check, as the frame before it belongs to
    // another clip.
    while (at < frames.size() && frames[at].Scene == clip.Scene &&
           (at == first || frames[at].Number == frames[at - 1].Number + PreviewStep)) {
      hundredths += gif.Images[at++].Delay;
    }
    // At 70 frames a second, a clip of 1.5 seconds with a step of 4 would span 26.25 steps and so
    // take 27 frames.
    const int expected = static_cast<int>(std::ceil(clip.Seconds * 70 / PreviewStep));
    EXPECT_EQ(static_cast<int>(at - first), expected);
    // Rounding must not add up over a clip: with a step of 4 a frame lasts 5.71 hundredths, so 27
    // frames must total 154, while 6 for each would give 162.
    EXPECT_NEAR(hundredths, expected * PreviewStep * 100.0 / 70, 0.5);
  }
  // Frames left over here belong to no clip.
  EXPECT_EQ(at, frames.size());
}

}  // namespace
