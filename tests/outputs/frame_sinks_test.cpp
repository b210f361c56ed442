#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "machine/vga.h"
#include "outputs/frame_expansion.h"
#include "outputs/outputs.h"
#include "png_io.h"
#include "sdl/window.h"
#include "tests/support/harness.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using platform::FrameRect;

namespace {

// A folder of this run's own, removed at the end.
fs::path TempDir() {
  static const intro_test::TempFolder folder;
  return folder.Path();
}

void SetDac(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  platform::WritePort(0x3C8, index);
  platform::WritePort(0x3C9, r);
  platform::WritePort(0x3C9, g);
  platform::WritePort(0x3C9, b);
}

// Boots a virtual machine with one sink, sets mode 13h and lets `frames` retraces pass,
// calling `draw` before each with the number of the frame to come.
void ShowFrames(std::unique_ptr<platform::FrameSink> sink, int frames,
                const std::function<void(std::uint64_t)>& draw) {
  platform::MachineConfig config;
  config.Sinks.push_back(std::move(sink));
  platform::Boot(std::move(config));
  platform::SetMode(0x13);
  while (platform::FrameNumber() < static_cast<std::uint64_t>(frames)) {
    const std::uint64_t next = platform::FrameNumber() + 1;
    draw(next);
    while (platform::FrameNumber() < next) platform::Idle();
  }
}

}  // namespace

TEST(FrameColours, SixBitLevelsSpreadOverEightBits) {
  const std::pair<int, int> levels[] = {{0, 0},    {1, 4},    {15, 60},  {16, 65},
                                        {32, 130}, {62, 251}, {63, 255}, {64 + 5, 20}};
  for (auto [six, eight] : levels) EXPECT_EQ(platform::Level8(six), eight) << six;

  std::vector<std::uint8_t> pixels(64000, 0), dac(768, 0);
  pixels[0] = 7, pixels[63999] = 255;
  dac[21] = 63, dac[22] = 32, dac[23] = 1;
  dac[765] = 1, dac[766] = 2, dac[767] = 3;
  std::vector<std::uint32_t> out(64000);
  platform::ExpandFrame(pixels.data(), dac.data(), out.data());
  EXPECT_EQ(out[0], 0xFFFF8204u);
  EXPECT_EQ(out[1], 0xFF000000u);
  EXPECT_EQ(out[63999], 0xFF04080Cu);
}

TEST(FitFrame, LargestFourByThreeCentred) {
  const struct {
    int W, H;
    FrameRect Expected;
  } cases[] = {
      {320, 240, {0, 0, 320, 240}},        // exactly once
      {960, 720, {0, 0, 960, 720}},        // exactly three times
      {1920, 1080, {240, 0, 1440, 1080}},  // bars left and right, no smaller whole multiple
      {800, 600, {0, 0, 800, 600}},
      {1000, 400, {233, 0, 533, 400}},  // wide window: bars left and right
      {400, 1000, {0, 350, 400, 300}},  // tall window: bars above and below
      {100, 100, {0, 12, 100, 75}},     // smaller than one frame
      {0, 480, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::FitFrame(c.W, c.H), c.Expected) << c.W << "x" << c.H;
  }
}

TEST(WindowSink, WindowExistsWhileModeThirteenIsSet) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto sink = platform::MakeWindowSink(false);
  ASSERT_TRUE(sink) << "no dummy video";
  auto* window = dynamic_cast<platform::WindowSink*>(sink.get());
  ASSERT_TRUE(window);
  platform::MachineConfig config;
  config.Sinks.push_back(std::move(sink));
  platform::Boot(std::move(config));
  EXPECT_FALSE(window->HasWindow()) << "text mode at start";
  platform::SetMode(0x13);
  EXPECT_TRUE(window->HasWindow());
  for (int i = 0; i < 3; ++i) platform::Idle();  // frames shown, events polled
  platform::SetMode(0x13);
  EXPECT_TRUE(window->HasWindow());
  platform::SetMode(3);
  EXPECT_FALSE(window->HasWindow());
  platform::SetMode(0x13);
  EXPECT_TRUE(window->HasWindow());
  platform::Shutdown();
}

// The search for a GPU started before the prompt runs in a process of its own: the window
// takes its answer (none here, so the window draws its own pixels), and the process is gone.
TEST(WindowSink, TheProbeStartedBeforeThePromptDecidesHowTheWindowDraws) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "nothing of SDL's before the probe";
  platform::StartWindowProbe();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  auto sink = platform::MakeWindowSink(false);
  ASSERT_TRUE(sink) << "no dummy video";
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  auto* window = dynamic_cast<platform::WindowSink*>(sink.get());
  platform::MachineConfig config;
  config.Sinks.push_back(std::move(sink));
  platform::Boot(std::move(config));
  platform::SetMode(0x13);
  EXPECT_EQ(window->Presenting(), platform::WindowSink::Presentation::Surface);
  platform::Shutdown();
}

// Both ways the window presents, on SDL's dummy video driver: its own pixels scaled here,
// and SDL's software renderer standing in for a GPU. What reaches the window, read back at
// the middle of each source pixel's area, is the frame the retrace handed over, with black
// round the 4:3 picture, after a resize too; a frame that changes a few pixels of the last
// and one like the last are shown as well.
TEST(WindowSink, ShowsTheFramesOfTheRetracesAtEverySize) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  using Presentation = platform::WindowSink::Presentation;
  for (const Presentation way : {Presentation::Surface, Presentation::Renderer}) {
    SCOPED_TRACE(way == Presentation::Surface ? "surface" : "renderer");
    auto sink = platform::MakeWindowSink(false);
    ASSERT_TRUE(sink) << "no dummy video";
    auto* window = dynamic_cast<platform::WindowSink*>(sink.get());
    window->PreferRenderer(way == Presentation::Renderer);
    int frames = 0, wrongInside = 0, wrongOutside = 0;
    std::vector<std::pair<int, int>> seen;
    auto compare = [&](const CapturedFrame& f) {
      std::vector<std::uint32_t> colours(64000), shown;
      platform::ExpandFrame(f.Pixels, f.Dac, colours.data());
      int width = 0, height = 0;
      ASSERT_TRUE(window->ReadShown(shown, width, height));
      if (seen.empty() || seen.back() != std::pair(width, height)) seen.emplace_back(width, height);
      const FrameRect fit = platform::FitFrame(width, height);
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const int ox = fit.X + (2 * x + 1) * fit.Width / 640;
          const int oy = fit.Y + (2 * y + 1) * fit.Height / 400;
          wrongInside += shown[std::size_t(width) * oy + ox] != colours[320 * y + x];
        }
      }
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const bool inside =
              x >= fit.X && x < fit.X + fit.Width && y >= fit.Y && y < fit.Y + fit.Height;
          wrongOutside += !inside && shown[std::size_t(width) * y + x] != 0xFF000000u;
        }
      }
      ++frames;
    };
    platform::MachineConfig config;
    config.Sinks.push_back(std::move(sink));
    config.Sinks.push_back(std::make_unique<FrameCallbackSink>(compare));
    platform::Boot(std::move(config));
    platform::SetMode(0x13);
    EXPECT_EQ(window->Presenting(), way);
    const std::pair<int, int> sizes[] = {{960, 720}, {1280, 720}, {800, 900}};
    for (int n = 1; n <= 9; ++n) {
      if (n % 3 == 1) SDL_SetWindowSize(window->Window(), sizes[n / 3].first, sizes[n / 3].second);
      // A new picture and palette, then a few pixels of it, then the same frame again.
      if (n % 3 == 1) {
        for (int i = 0; i < 64000; ++i) platform::VideoRam[i] = std::uint8_t(i % 317 * 7 + n);
        SetDac(std::uint8_t(n), std::uint8_t(n), 63, std::uint8_t(30 - n));
      } else if (n % 3 == 2) {
        for (int y = 50; y < 61; ++y) {
          for (int x = 101; x < 131; ++x) platform::VideoRam[320 * y + x] ^= 0x55;
        }
      }
      while (platform::FrameNumber() < std::uint64_t(n)) platform::Idle();
    }
    platform::Shutdown();
    EXPECT_EQ(frames, 9);
    EXPECT_EQ(seen, std::vector(std::begin(sizes), std::end(sizes)));
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
  }
}

TEST(HashSink, HashesEveryFramesPixelsAndPalette) {
  // Frame n has pixel n set to n; a variation changes one pixel or one DAC level once. The
  // value is XXH3-64 of the frames' pixels and levels as one stream, gathered here as well.
  auto run = [](int variation) {
    std::string stream;
    auto sink = std::make_unique<FrameCallbackSink>([&](const CapturedFrame& frame) {
      stream.append(reinterpret_cast<const char*>(frame.Pixels), 64000);
      stream.append(reinterpret_cast<const char*>(frame.Dac), 768);
    });
    platform::MachineConfig config;
    config.Sinks.push_back(platform::MakeHashSink());
    config.Sinks.push_back(std::move(sink));
    platform::Boot(std::move(config));
    platform::SetMode(0x13);
    while (platform::FrameNumber() < 5) {
      const std::uint64_t frame = platform::FrameNumber() + 1;
      platform::VideoRam[frame] = static_cast<std::uint8_t>(frame);
      if (frame == 3 && variation == 1) platform::VideoRam[60000] = 1;
      if (frame == 3 && variation == 2) SetDac(200, 0, 0, 1);
      while (platform::FrameNumber() < frame) platform::Idle();
    }
    testing::internal::CaptureStdout();
    platform::Shutdown();
    const std::string printed = testing::internal::GetCapturedStdout();
    const platform::FrameHash hash = platform::LastFrameHash();
    char expected[64];
    std::snprintf(expected, sizeof expected, "frame hash: %016llx (5 frames)\n",
                  static_cast<unsigned long long>(hash.Value));
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(hash.Frames, 5u);
    EXPECT_EQ(stream.size(), 5u * 64768);
    EXPECT_EQ(hash.Value, XXH3_64bits(stream.data(), stream.size()));
    return hash.Value;
  };
  const std::uint64_t plain = run(0);
  EXPECT_EQ(run(0), plain);
  EXPECT_NE(run(1), plain);
  EXPECT_NE(run(2), plain);
  EXPECT_NE(run(1), run(2));
}

TEST(PngSink, WritesEachFrameByNumber) {
  // More frames than the sink compresses at once, each different, so that a frame written
  // under another's number or a frame lost between the threads shows.
  constexpr int Frames = 100;
  const fs::path dir = TempDir() / "frames";  // made by the sink when the show starts
  std::string error;
  auto sink = platform::MakePngSink(dir.string(), error);
  ASSERT_TRUE(sink) << error;
  EXPECT_FALSE(fs::exists(dir)) << "made before the show started";
  ShowFrames(std::move(sink), Frames, [](std::uint64_t frame) {
    platform::VideoRam[320 * 199 + 319] = static_cast<std::uint8_t>(frame);
    platform::VideoRam[frame * 300] = static_cast<std::uint8_t>(frame);
    SetDac(static_cast<std::uint8_t>(100 + frame), static_cast<std::uint8_t>(frame % 40), 63, 0);
  });
  platform::Shutdown();
  for (int frame = 1; frame <= Frames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    IndexedImage image;
    ASSERT_TRUE(ReadIndexedPng((dir / name).string(), image, error)) << error;
    ASSERT_EQ(image.Width, 320);
    ASSERT_EQ(image.Height, 200);
    EXPECT_EQ(image.Pixels[63999], frame);
    EXPECT_EQ(image.Pixels[frame * 300], frame);
    EXPECT_EQ(image.Pixels[(frame + 1) * 300], 0)
        << "frame " << frame << " has the next one's pixel";
    EXPECT_EQ(image.Pixels[0], 0);
    ASSERT_EQ(image.Colours.size(), 256u);
    const std::array<std::uint8_t, 3> colour = {platform::Level8(frame % 40), 255, 0};
    EXPECT_EQ(image.Colours[100 + frame], colour);
    EXPECT_EQ(image.Colours[15], (std::array<std::uint8_t, 3>{255, 255, 255}));  // BIOS white
  }
  EXPECT_FALSE(fs::exists(dir / "frame-000101.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), Frames)
      << "temporary files left";
}

// Runs of frames that repeat the one before, among frames that change one pixel or only
// one colour: each file holds its own frame's pixels and palette, a repeat's file the same
// bytes as the frame it repeats.
TEST(PngSink, ARepeatedFrameIsTheFileOfTheOneBefore) {
  constexpr int Frames = 180;
  // Runs of five frames of one state, then runs of 40, longer than the sink's ring of
  // frames; an odd state changes a pixel from the one before, an even one only a colour.
  const auto state = [](std::uint64_t frame) {
    return static_cast<int>(frame < 60 ? frame / 5 : 12 + (frame - 60) / 40);
  };
  const fs::path dir = TempDir() / "frames";
  std::string error;
  auto sink = platform::MakePngSink(dir.string(), error);
  ASSERT_TRUE(sink) << error;
  ShowFrames(std::move(sink), Frames, [&](std::uint64_t frame) {
    const int s = state(frame);
    platform::VideoRam[1000] = static_cast<std::uint8_t>((s + 1) / 2);
    SetDac(200, static_cast<std::uint8_t>(s / 2 % 64), 0, 0);
  });
  platform::Shutdown();
  std::string before;
  for (int frame = 1; frame <= Frames; ++frame) {
    SCOPED_TRACE(frame);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    IndexedImage image;
    ASSERT_TRUE(ReadIndexedPng((dir / name).string(), image, error)) << error;
    const int s = state(frame);
    EXPECT_EQ(image.Pixels[1000], (s + 1) / 2);
    EXPECT_EQ(image.Colours[200][0], platform::Level8(s / 2 % 64));
    std::ifstream in(dir / name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (frame > 1) {
      EXPECT_EQ(bytes == before, state(frame - 1) == s);
    }
    before = bytes;
  }
}

TEST(PngSink, DirectoryThatCannotBeUsed) {
  const fs::path file = TempDir() / "plain-file";
  std::ofstream(file) << "x";
  fs::create_symlink("nowhere", TempDir() / "dangling");
  ASSERT_EQ(mkfifo((TempDir() / "fifo").c_str(), 0666), 0);
  for (const fs::path& bad : {file, file / "sub", TempDir() / "missing" / "sub",
                              TempDir() / "dangling", TempDir() / "fifo"}) {
    std::string error;
    EXPECT_FALSE(platform::MakePngSink(bad.string(), error)) << bad;
    EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists(TempDir() / "missing"));
  EXPECT_TRUE(fs::is_fifo(TempDir() / "fifo"));
}

TEST(PngSink, AFrameThatCannotBeWrittenEndsTheShow) {
  // The folder goes away while frames are being compressed: the failure is reported once,
  // the show is asked to end, and the sink finishes without waiting on frames never written.
  const fs::path dir = TempDir() / "vanishing";
  std::string error;
  auto sink = platform::MakePngSink(dir.string(), error);
  ASSERT_TRUE(sink) << error;
  testing::internal::CaptureStderr();
  int aborted = -1;
  try {
    ShowFrames(std::move(sink), 200, [&](std::uint64_t frame) {
      if (frame == 40) fs::remove_all(dir);
    });
  } catch (const platform::Abort& abort) {
    aborted = abort.ExitCode;
  }
  platform::Shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(aborted, 1);
  EXPECT_TRUE(platform::OutputFailed());
  EXPECT_NE(err.find("intro: cannot write frames: "), std::string::npos) << err;
  EXPECT_EQ(err.find("intro:"), err.rfind("intro:")) << "reported more than once: " << err;
  EXPECT_FALSE(fs::exists(dir));
}
