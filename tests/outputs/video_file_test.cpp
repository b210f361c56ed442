// The video file, read back with FFmpeg's own decoders: the archive copy (of a whole headless
// run at the smallest size, and of a stretch of each scene at its own) against the PNG frames
// and the WAV recording of the same run, the shared copies' streams on a short run, and the
// ways a capture can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "machine/machine.h"
#include "machine/sound.h"
#include "machine/vga.h"
#include "outputs/frame_expansion.h"
#include "outputs/outputs.h"
#include "outputs/sharp_scaler.h"
#include "outputs/video_sink.h"
#include "png_io.h"
#include "tests/outputs/video_reader.h"
#include "tests/show/intro_process.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

namespace {

using namespace intro_test;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Puts the built KOLVEN.MOD into `folder`, for a run of the whole show; false when it is not
// built.
bool HoldsTheShow(const TempFolder& folder) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) return false;
  fs::copy_file(extractor, folder / "KOLVEN.MOD");
  return true;
}

const platform::VideoFormat& Format(const std::string& extension) {
  for (const auto& format : platform::VideoFormats()) {
    if (format.Extension == extension) return format;
  }
  std::abort();
}

// A short capture in this process: `frames` frames of large moving blocks in changing
// colours, with the test module playing from time 0. Returns the frames shown, by number
// (pixels, then DAC levels), and the time the music stopped.
struct ShortRun {
  std::vector<std::vector<std::uint8_t>> Frames;  // [number - 1]: 64,000 pixels, 768 levels
  platform::Time End = 0;
};

// `scenes`: the scenes the run marks, each just before the frame of that number is drawn.
ShortRun CaptureShortRun(platform::VideoCapture capture, int frames,
                         const std::vector<std::pair<int, char>>& scenes = {}) {
  ShortRun run;
  platform::MachineConfig config;
  config.Sinks.push_back(std::move(capture.Frames));
  config.Sinks.push_back(std::make_unique<FrameCallbackSink>([&](const CapturedFrame& frame) {
    std::vector<std::uint8_t> copy(frame.Pixels, frame.Pixels + 64000);
    copy.insert(copy.end(), frame.Dac, frame.Dac + 768);
    run.Frames.push_back(std::move(copy));
  }));
  config.Audio = std::move(capture.Audio);
  platform::Boot(std::move(config));
  TestModule module;
  module.Orders = {0, 0, 0};
  platform::GusLoadModule(WriteTestModule(module));
  EXPECT_TRUE(platform::ModuleLoaded);
  platform::GusStartPlay();
  platform::SetMode(0x13);
  for (int n = 1; n <= frames; ++n) {
    for (const auto& [at, scene] : scenes) {
      if (at == n) platform::MarkScene(scene);
    }
    for (int i = 0; i < 256; ++i) {
      platform::WritePort(0x3C8, static_cast<std::uint8_t>(i));
      platform::WritePort(0x3C9, static_cast<std::uint8_t>((i + n) % 64));
      platform::WritePort(0x3C9, static_cast<std::uint8_t>(63 - i / 4));
      platform::WritePort(0x3C9, static_cast<std::uint8_t>((i * 5) % 64));
    }
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        platform::VideoRam[320 * y + x] = static_cast<std::uint8_t>((x + n) / 16 * 16 + y / 10);
      }
    }
    while (platform::FrameNumber() < static_cast<std::uint64_t>(n)) platform::Idle();
  }
  run.End = platform::Now();
  platform::GusStopPlay();
  platform::Shutdown();
  return run;
}

// The whole show in one run with the other outputs, its video at the smallest size, in a
// folder of the build's that the next tests read (ctest runs this one before them and
// removes the folder after them). The frame numbers, the count of frames against the PNGs',
// the sound and the chapters do not depend on the picture's size; the archive copy's own
// pictures, at its native size, are checked over stretches of each scene (below).
const fs::path ArchiveCopy = INTRO_ARCHIVE_COPY_DIR;

TEST(VideoFile, TheArchiveCopyIsMadeInOneRunWithTheOtherOutputs) {
  fs::remove_all(ArchiveCopy);
  fs::create_directories(ArchiveCopy);
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  fs::copy_file(extractor, ArchiveCopy / "KOLVEN.MOD");
  RunSpec spec;
  spec.Args = {"--yes",  "--video", "show.mkv", "--video-size", "16x16",      "--frames",
               "frames", "--wav",   "show.wav", "--hash",       "--timeline", "timeline.txt"};
  spec.Timeout = std::chrono::seconds(300);
  const RunResult r = RunIntro(ArchiveCopy, spec);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_NE(r.Out.find("frame hash: "), std::string::npos);
  EXPECT_EQ(Names(ArchiveCopy), (std::set<std::string>{"KOLVEN.MOD", "frames", "show.mkv",
                                                       "show.wav", "timeline.txt"}));
  EXPECT_GT(fs::file_size(ArchiveCopy / "timeline.txt"), 0u);
}

// The folder holds the whole show's copy, or says what is missing.
::testing::AssertionResult HoldsTheArchiveCopy() {
  if (fs::exists(ArchiveCopy / "show.mkv")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no archive copy: VideoFile.TheArchiveCopyIsMadeInOneRunWithTheOtherOutputs makes it";
}

std::uint64_t Pngs(const fs::path& folder) {
  return static_cast<std::uint64_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The whole show's copy: its streams, its frame numbers 1, 2, ... as many as the PNGs, and
// its sound the same as the WAV recording sample for sample.
TEST(VideoFile, TheArchiveCopyHoldsTheShowsFramesInOrderAndEverySample) {
  const fs::path& folder = ArchiveCopy;
  if (!fs::exists(folder / "KOLVEN.MOD")) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  ASSERT_TRUE(HoldsTheArchiveCopy());
  VideoStreams streams;
  std::string error;
  // Each frame is counted, none decoded.
  ASSERT_TRUE(ReadVideo((folder / "show.mkv").string(), streams, error, {}, 70, 2,
                        [](std::int64_t) { return false; }))
      << error;
  std::vector<std::int64_t>& numbers = streams.Numbers;
  std::sort(numbers.begin(), numbers.end());
  std::int64_t misplaced = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] != static_cast<std::int64_t>(i) + 1) ++misplaced;
  }
  EXPECT_EQ(misplaced, 0) << "frame numbers are not 1, 2, ... " << numbers.size();
  const std::uint64_t pngs = Pngs(folder / "frames");
  EXPECT_EQ(streams.VideoCodec, "ffv1");
  EXPECT_EQ(av_cmp_q(streams.FrameRate, AVRational{70, 1}), 0);
  EXPECT_GT(pngs, 10000u);
  EXPECT_EQ(streams.Frames, pngs);

  EXPECT_EQ(streams.AudioCodec, "flac");
  EXPECT_EQ(streams.SampleRate, 44100);
  EXPECT_EQ(streams.Channels, 2);
  EXPECT_EQ(streams.AudioStart, 0);
  const std::string wav = ReadFile(folder / "show.wav");
  ASSERT_GT(wav.size(), 44u);
  const std::size_t samples = (wav.size() - 44) / 2;
  EXPECT_EQ(streams.Samples.size(), samples);
  EXPECT_TRUE(streams.Samples.size() == samples &&
              std::memcmp(streams.Samples.data(), wav.data() + 44, 2 * samples) == 0)
      << "the sound differs from the recording";
  // The file lasts as long as the show: to its last frame's end or its last sample.
  const double show = std::max((pngs + 1) / 70.0, samples / 2 / 44100.0);
  EXPECT_NEAR(streams.Duration, show, 1 / 70.0);
}

// The archive copy at its native size, over a stretch of each scene captured with the PNGs
// of the same run: every frame equals the PNG of its number once the palette is applied.
// The stretches of still pictures hold frames that repeat the one before, which the writer
// gives the packet of that one again.
struct Stretch {
  const char* Name;
  const char* From;
  bool Repeats;  // holds frames the same as the one before
};

class TheArchiveCopy : public ::testing::TestWithParam<Stretch> {};

INSTANTIATE_TEST_SUITE_P(VideoFile, TheArchiveCopy,
                         ::testing::Values(Stretch{"A", "A", true}, Stretch{"B", "B", false},
                                           Stretch{"C", "C", false}, Stretch{"D", "D", false},
                                           Stretch{"E", "E", false}, Stretch{"F", "F", true}),
                         [](const ::testing::TestParamInfo<Stretch>& test) {
                           return std::string("Scene") + test.param.Name;
                         });

TEST_P(TheArchiveCopy, HoldsEachFrameAsItsPng) {
  TempFolder folder;
  if (!HoldsTheShow(folder)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  const RunResult r = RunIntro(folder.Path(), {"--yes", "--from", GetParam().From, "--length",
                                               "2.5", "--video", "part.mkv", "--frames", "frames"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // A run from a point starts its file with the frame on display there, the first PNG, as
  // frame 0; a run from the show's start numbers its frames from 1, as the PNGs.
  const std::set<std::string> names = Names(folder / "frames");
  ASSERT_GT(names.size(), 100u);
  const std::int64_t first = std::stoll(names.begin()->substr(6));
  const std::int64_t start = first == 1 ? 1 : 0;
  const auto count = static_cast<std::int64_t>(names.size());

  // Every frame against the PNG of its number, on several threads at once; then the numbers
  // must be all of the PNGs', once each.
  std::mutex lock;
  std::vector<std::int64_t> numbers, mismatches;
  std::set<std::int64_t> repeats;  // PNGs the same byte for byte as the one before
  const auto checkFrame = [&](std::int64_t number, const std::vector<std::uint32_t>& rgb) {
    const std::int64_t frame = first + number - start;
    const fs::path png = folder / "frames" / platform::FrameFileName(frame);
    const std::string bytes = ReadFile(png);
    const std::string before =
        frame > first ? ReadFile(folder / "frames" / platform::FrameFileName(frame - 1)) : "";
    IndexedImage image;
    std::string why;
    bool same = ReadIndexedPng(png.string(), image, why) && image.Pixels.size() == rgb.size();
    for (std::size_t i = 0; same && i < rgb.size(); ++i) {
      const auto& c = image.Colours[image.Pixels[i]];
      same = (rgb[i] & 0xFFFFFF) == (std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]);
    }
    const std::lock_guard hold(lock);
    numbers.push_back(number);
    if (!same) mismatches.push_back(number);
    if (!bytes.empty() && bytes == before) repeats.insert(number);
  };
  VideoStreams streams;
  std::string error;
  ASSERT_TRUE(ReadVideo((folder / "part.mkv").string(), streams, error, checkFrame, 70, 4))
      << error;
  EXPECT_EQ(streams.VideoCodec, "ffv1");
  EXPECT_EQ(streams.Width, 320);
  EXPECT_EQ(streams.Height, 200);
  EXPECT_EQ(av_cmp_q(streams.PixelAspect, AVRational{5, 6}), 0);
  EXPECT_EQ(av_cmp_q(streams.FrameRate, AVRational{70, 1}), 0);
  EXPECT_EQ(streams.AudioCodec, "flac");
  EXPECT_EQ(streams.Frames, static_cast<std::uint64_t>(count));
  std::sort(numbers.begin(), numbers.end());
  std::int64_t misplaced = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] != start + static_cast<std::int64_t>(i)) ++misplaced;
  }
  EXPECT_EQ(misplaced, 0) << "frame numbers are not " << start << ", " << start + 1 << ", ... "
                          << numbers.size();
  EXPECT_EQ(static_cast<std::int64_t>(numbers.size()), count);
  EXPECT_TRUE(mismatches.empty()) << "the first differs at frame "
                                  << *std::min_element(mismatches.begin(), mismatches.end());
  std::printf("%lld frames from %lld, %zu the same as the one before\n",
              static_cast<long long>(count), static_cast<long long>(first), repeats.size());
  if (GetParam().Repeats) {
    EXPECT_FALSE(repeats.empty()) << "no frame repeats the one before";
  }
}

// A capture from a point of the show starts its file there: the frame on display at the
// point is the file's first, shown at 0, and the sound, which starts at the point itself,
// follows after the silence from that frame's start, so picture and sound stay to the
// sample as in a whole run.
TEST(VideoFile, ACaptureFromAPointStartsTheFileThere) {
  TempFolder folder;
  if (!HoldsTheShow(folder)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  const RunResult r = RunIntro(folder.Path(), {"--yes", "--from", "140.005", "--video", "part.mkv",
                                               "--frames", "frames", "--wav", "part.wav"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  constexpr std::int64_t FirstFrame = 9800;  // on display at 140.005 s: it began at 140 s
  VideoStreams streams;
  std::string error;
  std::int64_t expected = 0, mismatched = 0;
  ASSERT_TRUE(ReadVideo(
      (folder / "part.mkv").string(), streams, error,
      [&](std::int64_t number, const std::vector<std::uint32_t>& rgb) {
        const fs::path png = folder / "frames" / platform::FrameFileName(FirstFrame + number);
        IndexedImage image;
        std::string why;
        bool same = number == expected++ && ReadIndexedPng(png.string(), image, why);
        for (std::size_t i = 0; same && i < rgb.size(); ++i) {
          const auto& c = image.Colours[image.Pixels[i]];
          same =
              (rgb[i] & 0xFFFFFF) == (std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]);
        }
        if (!same) ++mismatched;
      }))
      << error;
  EXPECT_GT(expected, 0);
  EXPECT_EQ(mismatched, 0);
  EXPECT_EQ(streams.FirstPicture, 0);
  EXPECT_EQ(streams.AudioStart, 0);
  const std::string wav = ReadFile(folder / "part.wav");
  ASSERT_GT(wav.size(), 44u);
  const std::size_t recorded = (wav.size() - 44) / 2;
  // 140.005 s is sample 6,174,220.5, rounded up to the first sample at or after it; frame
  // 9,800 began at sample 6,174,000.
  constexpr std::size_t Silence = 2 * 221;
  ASSERT_EQ(streams.Samples.size(), Silence + recorded);
  EXPECT_TRUE(std::all_of(streams.Samples.begin(), streams.Samples.begin() + Silence,
                          [](std::int16_t v) { return v == 0; }));
  EXPECT_EQ(std::memcmp(streams.Samples.data() + Silence, wav.data() + 44, 2 * recorded), 0);
}

// The copies to share, on a short run: the streams as players expect them, the timing of
// the show, and a frame in the middle close to the exact one (the archive copy, scaled,
// gives it exactly).
struct SharedCopy {
  std::string Extension;
  platform::VideoSize Size;
  const char *VideoCodec, *AudioCodec;
  int Width, Height, SampleRate;
  platform::FrameRect Picture;
  double LeastPsnr;  // 99: the same picture
};

class SharedCopies : public ::testing::TestWithParam<SharedCopy> {};

INSTANTIATE_TEST_SUITE_P(
    VideoFile, SharedCopies,
    ::testing::Values(
        SharedCopy{".mp4", {}, "h264", "aac", 1440, 1080, 44100, {0, 0, 1440, 1080}, 30},
        SharedCopy{
            ".webm", {800, 480, false}, "vp9", "opus", 800, 480, 48000, {80, 0, 640, 480}, 30},
        SharedCopy{
            ".mp4", {640, 600, false}, "h264", "aac", 640, 600, 44100, {0, 60, 640, 480}, 30},
        SharedCopy{
            ".mkv", {500, 300, false}, "ffv1", "flac", 500, 300, 44100, {50, 0, 400, 300}, 99}),
    [](const ::testing::TestParamInfo<SharedCopy>& test) {
      return test.param.Extension.substr(1) + "_" + std::to_string(test.param.Width) + "x" +
             std::to_string(test.param.Height);
    });

TEST_P(SharedCopies, HaveTheShowsTimingAndPicture) {
  const SharedCopy& c = GetParam();
  constexpr int Frames = 140, Middle = 75;
  TempFolder folder;
  const fs::path path = folder / ("short" + c.Extension);
  platform::VideoCapture capture = platform::MakeVideoCapture(path.string(), {c.Size});
  ASSERT_TRUE(capture.Frames) << capture.Error;
  const ShortRun run = CaptureShortRun(std::move(capture), Frames);
  ASSERT_FALSE(platform::OutputFailed());
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{path.filename().string()});

  std::vector<std::uint32_t> middle;
  std::vector<std::int64_t> numbers;
  VideoStreams streams;
  std::string error;
  ASSERT_TRUE(ReadVideo(path.string(), streams, error,
                        [&](std::int64_t number, const std::vector<std::uint32_t>& rgb) {
                          numbers.push_back(number);
                          if (number == Middle) middle = rgb;
                        }))
      << error;
  EXPECT_EQ(streams.VideoCodec, c.VideoCodec);
  EXPECT_EQ(streams.AudioCodec, c.AudioCodec);
  EXPECT_EQ(streams.Width, c.Width);
  EXPECT_EQ(streams.Height, c.Height);
  EXPECT_TRUE(streams.PixelAspect.num == 0 || av_cmp_q(streams.PixelAspect, {1, 1}) == 0);
  EXPECT_EQ(av_cmp_q(streams.FrameRate, AVRational{70, 1}), 0);
  EXPECT_EQ(streams.SampleRate, c.SampleRate);
  EXPECT_EQ(streams.Channels, 2);
  // Frame 1 at 1/70 s and the sound from 0, whatever delay the audio codec has (Matroska's
  // times are whole milliseconds).
  EXPECT_NEAR(streams.FirstPicture, 1 / 70.0, 0.001);
  EXPECT_NEAR(streams.AudioStart, 0, 0.001);
  ASSERT_EQ(streams.Frames, static_cast<std::uint64_t>(Frames));
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers.front(), 1);
  EXPECT_EQ(numbers.back(), Frames);
  // The last frame is shown until a frame later; the music stopped at its retrace.
  EXPECT_NEAR(streams.Duration, (Frames + 1) / 70.0, 0.5 / 70);
  const double sound = streams.AudioDuration > 0
                           ? streams.AudioDuration
                           : static_cast<double>(streams.Samples.size() / 2) / c.SampleRate;
  EXPECT_NEAR(sound, platform::Seconds(run.End), 0.5 / 70);

  ASSERT_EQ(middle.size(), static_cast<std::size_t>(c.Width) * c.Height);
  platform::SharpScaler scaler;
  scaler.Configure(c.Width, c.Height, c.Picture);
  std::vector<std::uint32_t> exact(middle.size());
  const auto& frame = run.Frames.at(Middle - 1);
  scaler.Scale(frame.data(), frame.data() + 64000, exact.data(), c.Width);
  const double psnr = Psnr(exact, middle);
  std::printf("%s at %dx%d: frame %d at %.1f dB\n", c.Extension.c_str(), c.Width, c.Height, Middle,
              psnr);
  EXPECT_GE(psnr, c.LeastPsnr);
}

// The archive copy can go into a pipe as it is made: nothing in it needs going back.
TEST(VideoFile, TheArchiveCopyStreamsIntoAPipe) {
  TempFolder folder;
  const fs::path pipe = folder / "pipe.mkv";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(pipe, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  platform::VideoCapture capture = platform::MakeVideoCapture(pipe.string(), {});
  ASSERT_TRUE(capture.Frames) << capture.Error;
  CaptureShortRun(std::move(capture), 35);
  reader.join();
  EXPECT_FALSE(platform::OutputFailed());
  std::ofstream(folder / "copy.mkv", std::ios::binary) << received;
  VideoStreams streams;
  std::string error;
  ASSERT_TRUE(ReadVideo((folder / "copy.mkv").string(), streams, error)) << error;
  EXPECT_EQ(streams.VideoCodec, "ffv1");
  EXPECT_EQ(streams.Frames, 35u);
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// At a rate below the show's, the file's frame k is exactly the show's frame on display at
// k/rate s: no frame blended, none early or late however long the file runs.
TEST(VideoFile, AtALowerRateEachFrameIsTheOneOnDisplayThen) {
  for (const int rate : {60, 50, 30}) {
    SCOPED_TRACE(rate);
    TempFolder folder;
    const fs::path path = folder / "show.mkv";
    platform::VideoCapture capture =
        platform::MakeVideoCapture(path.string(), {}, Format(".mkv"), rate);
    ASSERT_TRUE(capture.Frames) << capture.Error;
    constexpr int Frames = 210;  // 3 s
    const ShortRun run = CaptureShortRun(std::move(capture), Frames);
    ASSERT_EQ(run.Frames.size(), std::size_t{Frames});
    VideoStreams streams;
    std::string error;
    std::vector<std::int64_t> numbers;
    std::int64_t mismatched = 0;
    std::vector<std::uint32_t> expected(64000);
    ASSERT_TRUE(ReadVideo(
        path.string(), streams, error,
        [&](std::int64_t k, const std::vector<std::uint32_t>& rgb) {
          numbers.push_back(k);
          // On display at k/rate s: frame floor(70 k / rate), the run's [that - 1].
          const std::int64_t shown = 70 * k / rate;
          if (shown < 1 || shown > Frames) {
            ++mismatched;
            return;
          }
          const auto& frame = run.Frames[static_cast<std::size_t>(shown - 1)];
          platform::ExpandFrame(frame.data(), frame.data() + 64000, expected.data());
          for (std::size_t i = 0; i < rgb.size(); ++i) {
            if ((rgb[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF)) {
              ++mismatched;
              return;
            }
          }
        },
        rate))
        << error;
    EXPECT_EQ(streams.FrameRate.num, rate);
    EXPECT_EQ(streams.FrameRate.den, 1);
    EXPECT_EQ(mismatched, 0);
    // Every frame of the file from 1/rate s to the run's last frame, once each, in order.
    std::vector<std::int64_t> all;
    for (std::int64_t k = 1; 70 * k / rate <= Frames; ++k) all.push_back(k);
    EXPECT_EQ(numbers, all);
  }
}

// Every container carries the scenes as chapters, each from the first frame shown after the
// scene began to the next one's, the last to the file's end.
TEST(VideoFile, TheScenesAreChaptersFromTheirFirstFrames) {
  const std::vector<std::pair<int, char>> scenes = {{3, 'A'},  {9, 'B'},  {10, 'C'},
                                                    {21, 'D'}, {30, 'E'}, {38, 'F'}};
  for (const std::string extension : {".mkv", ".mp4", ".webm"}) {
    SCOPED_TRACE(extension);
    TempFolder folder;
    const fs::path path = folder / ("show" + extension);
    platform::VideoCapture capture =
        platform::MakeVideoCapture(path.string(), {64, 48, false}, Format(extension));
    ASSERT_TRUE(capture.Frames) << capture.Error;
    CaptureShortRun(std::move(capture), 45, scenes);
    std::vector<VideoChapter> chapters;
    std::string error;
    ASSERT_TRUE(ReadChapters(path.string(), chapters, error)) << error;
    ASSERT_EQ(chapters.size(), 6u);
    const char* titles[] = {"A: Picture reveal",      "B: Glass cubes",
                            "C: Lit logos",           "D: Cloud scroller and terrain flight",
                            "E: Ring of lit spheres", "F: Ripple field"};
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(chapters[i].Title, titles[i]);
      // An .mp4's chapter list starts with the file: its first chapter from 0.
      const double start = i == 0 && extension == ".mp4" ? 0 : scenes[i].first / 70.0;
      EXPECT_NEAR(chapters[i].Start, start, 1e-3) << i;
      EXPECT_NEAR(chapters[i].End, (i < 5 ? scenes[i + 1].first : 46) / 70.0, 1e-3) << i;
    }
  }
}

// A whole show's file (the archive copy) holds the six scenes; one from a point holds those
// that fall in it, the scene running there from the file's start, each at the frame the
// whole file has it. The chapters are the container's: a small picture does for the part.
TEST(VideoFile, ACaptureHoldsTheChaptersOfTheScenesInIt) {
  TempFolder folder;
  if (!HoldsTheShow(folder)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  ASSERT_TRUE(HoldsTheArchiveCopy());
  const RunResult r = RunIntro(folder.Path(), {"--yes", "--from", "E", "--video", "part.mkv",
                                               "--video-size", "32x24", "--frames", "e"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::vector<VideoChapter> whole, part;
  std::string error;
  ASSERT_TRUE(ReadChapters((ArchiveCopy / "show.mkv").string(), whole, error)) << error;
  ASSERT_TRUE(ReadChapters((folder / "part.mkv").string(), part, error)) << error;
  ASSERT_EQ(whole.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(whole[i].Title.substr(0, 1), std::string(1, char('A' + i)));
    if (i > 0) {
      EXPECT_GT(whole[i].Start, whole[i - 1].Start);
    }
  }
  ASSERT_EQ(part.size(), 2u);
  EXPECT_EQ(part[0].Title.substr(0, 1), "E");
  EXPECT_EQ(part[1].Title.substr(0, 1), "F");
  EXPECT_EQ(part[0].Start, 0);
  // The capture from E starts with the frame on display when E began; E's first frame is
  // the next.
  std::set<std::string> frames = Names(folder / "e");
  ASSERT_FALSE(frames.empty());
  const double e = std::stoi(frames.begin()->substr(6)) / 70.0;
  EXPECT_NEAR(whole[4].Start, e + 1 / 70.0, 1e-3);
  EXPECT_NEAR(whole[5].Start, e + part[1].Start, 1e-3);
}

// "-" or /dev/stdout puts a WAV or a video file on standard output, a pipe here: it holds the
// same samples and frames as the file written to disk, and everything the show prints goes
// to standard error. Two seconds of the last scene show it.
TEST(VideoFile, AnOutputOnStandardOutputHoldsWhatTheFileDoes) {
  TempFolder folder;
  if (!HoldsTheShow(folder)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  // Returns what the run wrote on standard output.
  const auto run = [&](std::vector<std::string> args) {
    const bool piped = args[1] == "-" || args[1] == "/dev/stdout";
    args.insert(args.begin(), {"--yes", "--from", "F", "--length", "2", "--hash"});
    const RunResult r = RunIntro(folder.Path(), {args});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    for (const char* line : {"Synchronization is tight", "frame hash:"}) {
      EXPECT_NE((piped ? r.Err : r.Out).find(line), std::string::npos) << line;
    }
    return r.Out;
  };
  run({"--wav", "file.wav"});
  const std::string wav = ReadFile(folder / "file.wav");
  ASSERT_GT(wav.size(), 44u);
  for (const std::string name : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(name);
    const std::string piped = run({"--wav", name});
    ASSERT_EQ(piped.size(), wav.size());
    EXPECT_EQ(piped.substr(0, 4), "RIFF");
    EXPECT_TRUE(piped.compare(44, std::string::npos, wav, 44) == 0);
  }

  run({"--video", "file.mkv"});
  std::ofstream(folder / "piped.mkv", std::ios::binary)
      << run({"--video", "-", "--video-format", "mkv"});
  std::vector<std::vector<std::uint32_t>> pictures[2];
  VideoStreams streams[2];
  std::string error;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ReadVideo(
        (folder / (i ? "piped.mkv" : "file.mkv")).string(), streams[i], error,
        [&](std::int64_t, const std::vector<std::uint32_t>& rgb) { pictures[i].push_back(rgb); }))
        << error;
  }
  EXPECT_GE(pictures[0].size(), 140u);
  EXPECT_TRUE(pictures[0] == pictures[1]);
  EXPECT_GT(streams[0].Samples.size(), 0u);
  EXPECT_TRUE(streams[0].Samples == streams[1].Samples);
}

// FFmpeg's libraries are loaded only by a run that writes a video, from the video file's
// module; without the module such a run ends before the prompt.
TEST(VideoFile, OnlyARunThatWritesAVideoLoadsFfmpeg) {
  TempFolder folder;
  if (!HoldsTheShow(folder)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  const struct {
    std::vector<std::string> Args;
    bool LoadsFfmpeg;
  } cases[] = {
      {{"--help"}, false},
      {{"--yes", "--headless"}, false},
      {{"--yes", "--from", "F", "--length", "1", "--hash", "--wav", "show.wav"}, false},
      {{"--yes", "--from", "F", "--length", "1", "--video", "show.mkv"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.back());
    RunSpec spec;
    spec.Args = c.Args;
    spec.Env = {{"LD_DEBUG", "files"}};
    const RunResult r = RunIntro(folder.Path(), spec);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err.find("libavcodec") != std::string::npos, c.LoadsFfmpeg);
  }
  EXPECT_TRUE(folder.Has("show.mkv"));

  RunSpec spec;
  spec.Args = {"--yes", "--video", "other.mkv"};
  spec.Env = {{"INTRO_VIDEO_MODULE", (folder / "none" / "intro-video.so").string()}};
  const RunResult r = RunIntro(folder.Path(), spec);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("intro: --video: cannot load the video writer: "), std::string::npos)
      << r.Err;
  EXPECT_FALSE(folder.Has("other.mkv"));
}

// A name, a size or a container that cannot be used is refused before anything happens.
TEST(VideoFile, UnusableNamesAndSizesAreRefusedBeforeTheShow) {
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"--video", "show.avi"}, ".mkv (lossless: FFV1 and FLAC), .mp4 (H.264 and AAC) or .webm"},
      {{"--video", "show"}, ".mkv"},
      {{"--video", "taken.mkv"}, "taken.mkv"},
      {{"--video", "no/such/folder/show.mkv"}, "show.mkv"},
      {{"--video", "pipe.mp4"}, ".mkv and .webm can be streamed"},
      {{"--video", "show.mp4", "--video-size", "641x480"}, "even width and height"},
      {{"--video", "show.mkv", "--video-size", "15x200"}, "WIDTHxHEIGHT"},
      {{"--video", "show.mkv", "--video-size", "640x"}, "WIDTHxHEIGHT"},
      {{"--video", "show.mkv", "--video-size", "big"}, "WIDTHxHEIGHT"},
      {{"--video", "show.mkv", "--video-size", "8192x2050"}, "at most 16777216 pixels"},
      {{"--video-size", "native"}, "--video-size goes with --video"},
      {{"--video", "show.mkv", "--video-rate", "24"}, "--video-rate wants 70"},
      {{"--video-rate", "60"}, "--video-rate goes with --video"},
      {{"--video", "-"}, "--video-format"},
      {{"--video", "-", "--video-format", "mp4"}, "can be streamed"},
      {{"--video", "-", "--video-format", "avi"}, "--video-format wants mkv, mp4 or webm"},
      {{"--video", "show.mkv", "--video-format", "webm"}, "ends in .mkv"},
      {{"--video", "-", "--video-format", "mkv", "--wav", "-"}, "only one of"},
      {{"--video", "show.mkv", "--fullscreen"}, "--fullscreen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[1]);
    TempFolder folder;
    fs::create_directory(folder / "taken.mkv");
    ASSERT_EQ(mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
    const std::set<std::string> before = Names(folder.Path());
    std::vector<std::string> args = c.Args;
    args.push_back("--yes");
    const RunResult r = RunIntro(folder.Path(), args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    EXPECT_EQ(Names(folder.Path()), before);
  }
}

// An encoder that is missing or will not open is a failure of the program (exit code 1),
// found before the show starts; nothing is made.
TEST(VideoFile, AnEncoderThatCannotBeOpenedIsReportedBeforeTheShow) {
  platform::VideoFormat noVideo = Format(".mkv"), noAudio = Format(".webm"),
                        refused = Format(".mp4");
  noVideo.VideoEncoder = "no-such-encoder";
  noAudio.AudioEncoder = "no-such-encoder";
  refused.VideoOptions.push_back({"preset", "no-such-preset"});
  for (const auto& format : {noVideo, noAudio, refused}) {
    SCOPED_TRACE(format.Extension);
    TempFolder folder;
    const fs::path path = folder / ("show" + format.Extension);
    const platform::VideoCapture capture = platform::MakeVideoCapture(path.string(), {}, format);
    EXPECT_FALSE(capture.Frames);
    EXPECT_FALSE(capture.Audio);
    EXPECT_EQ(capture.ExitCode, 1);
    EXPECT_NE(capture.Error.find("encoder"), std::string::npos) << capture.Error;
    EXPECT_TRUE(fs::is_empty(folder.Path()));
  }
}

// A disk that fills up during the capture: the message, exit code 1, the show's orderly
// end, and nothing under the name or beside it. The file size limit stands in for the full
// disk (the program inherits it, and ignores the signal it would bring).
TEST(VideoFile, AFullDiskEndsTheShowWithNothingLeft) {
  TempFolder folder;
  if (!HoldsTheShow(folder)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 2 << 20;
  // With the limit's signal at its default: intro itself makes it a failed write.
  const auto oldSignal = signal(SIGXFSZ, SIG_DFL);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunResult r = RunIntro(folder.Path(), {"--yes", "--video", "show.mkv"});
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("intro: the video 'show.mkv' could not be made: cannot write it: "),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Out.find("Special thanks"), std::string::npos) << "no credits";
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"KOLVEN.MOD"});
}

// Ending the show early during a capture: the usual orderly end, and the file finished as
// far as it was recorded.
TEST(VideoFile, ASignalDuringTheCaptureKeepsTheFileAsFarAsItWasRecorded) {
  for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(signal);
    TempFolder folder;
    if (!HoldsTheShow(folder)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
    RunSpec spec;
    spec.Args = {"--yes", "--video", "show.mkv"};
    spec.SignalWhen = "Loading module";
    spec.SignalDelay = std::chrono::milliseconds(300);
    spec.SignalToSend = signal;
    const RunResult r = RunIntro(folder.Path(), spec);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.ExitCode, code);
    EXPECT_NE(r.Out.find("Special thanks"), std::string::npos) << "no credits";
    EXPECT_NE(r.Err.find("the show ended early; the video 'show.mkv' holds it up to "),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"KOLVEN.MOD", "show.mkv"}));
    // Every frame is in the file, counted, and the last one, where a cut would show, decodes
    // whole.
    VideoStreams streams;
    std::string error;
    const std::string file = (folder / "show.mkv").string();
    ASSERT_TRUE(ReadVideo(file, streams, error, {}, 70, 4, [](std::int64_t) { return false; }))
        << error;
    ASSERT_GT(streams.Frames, 0u);
    const std::int64_t last = *std::max_element(streams.Numbers.begin(), streams.Numbers.end());
    std::size_t lastPixels = 0;
    VideoStreams again;
    ASSERT_TRUE(ReadVideo(
        file, again, error,
        [&](std::int64_t number, const std::vector<std::uint32_t>& rgb) {
          if (number == last) lastPixels = rgb.size();
        },
        70, 4, [&](std::int64_t number) { return number == last; }))
        << error;
    EXPECT_EQ(again.Frames, streams.Frames);
    EXPECT_EQ(lastPixels, 320u * 200u);
  }
}

// On a terminal the capture shows one progress line on standard error, rewritten in place,
// and leaves it finished at 100%.
TEST(VideoFile, OnATerminalAProgressLineIsRewrittenInPlace) {
  TempFolder folder;
  if (!HoldsTheShow(folder)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  int terminal = -1, side = -1;
  ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  const std::string program = INTRO_OUTPUT_DIR "/intro", dir = folder.Path().string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(side, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    // The show's last 24 seconds: the line starts, is rewritten and ends as on a whole run.
    execl(program.c_str(), program.c_str(), "--yes", "--video", "show.mkv", "--from", "120",
          nullptr);
    _exit(127);
  }
  close(side);
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n > 0) {
      seen.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // the other side closed: EIO
    }
  }
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_TRUE(seen.starts_with("\rintro: show.mkv ")) << seen.substr(0, 200);
  // It starts once a frame is in the file, with its size, the time taken and the time left.
  const std::string first = seen.substr(0, seen.find('\r', 1));
  EXPECT_EQ(first.find(" 0 frames"), std::string::npos) << first;
  EXPECT_NE(first.find(" KiB "), std::string::npos) << first;
  EXPECT_NE(first.find(" elapsed, "), std::string::npos) << first;
  EXPECT_NE(first.find(" left "), std::string::npos) << first;
  EXPECT_GE(std::count(seen.begin(), seen.end(), '\r'), 3) << seen;
  EXPECT_NE(seen.find("% "), std::string::npos);
  EXPECT_NE(seen.find(" real time"), std::string::npos);
  // The last state: all of it, and the line ended.
  const std::string last = seen.substr(seen.rfind('\r', seen.size() - 3) + 1);
  EXPECT_NE(last.find("100%"), std::string::npos) << last;
  EXPECT_NE(last.find(" MiB "), std::string::npos) << last;             // the whole show is 200 MiB
  EXPECT_NE(last.find("position 26 row "), std::string::npos) << last;  // the music's last order
  EXPECT_TRUE(last.ends_with("\r\n")) << last;  // the terminal shows a line break as CR LF
  EXPECT_TRUE(folder.Has("show.mkv"));
}

}  // namespace
