// An early end by a signal keeps every output of the run as far as it was recorded,
// finished as a whole run finishes it, and says so for each.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/outputs/video_reader.h"
#include "tests/show/intro_process.h"

namespace {

using namespace intro_test;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

TEST(EarlyEnd, EveryOutputIsKeptAsFarAsItWasRecorded) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  for (const auto& [signal, code] :
       {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    TempFolder folder;
    fs::copy_file(extractor, folder / "KOLVEN.MOD");
    // What was there before is replaced by what was recorded.
    for (const char* name : {"out.wav", "out.mkv", "out.txt"}) folder.Write(name, "old");
    RunSpec spec;
    // What is kept does not hang on the picture's size: a small one keeps the run cheap.
    spec.Args = {"--yes", "--wav",    "out.wav", "--video",    "out.mkv", "--video-size",
                 "16x16", "--frames", "frames",  "--timeline", "out.txt"};
    spec.SignalWhen = "Loading module";
    spec.SignalDelay = std::chrono::milliseconds(200);
    spec.SignalToSend = signal;
    const RunResult r = RunIntro(folder.Path(), spec);
    ASSERT_EQ(r.ExitCode, code) << r.Err;
    EXPECT_NE(r.Out.find("Special thanks"), std::string::npos) << "no credits";
    for (const char* kept :
         {"'out.wav'", "the video 'out.mkv'", "the frames in 'frames'", "'out.txt'"}) {
      EXPECT_NE(r.Err.find(std::string("the show ended early; ") + kept + " holds it up to "),
                std::string::npos)
          << kept << "\n"
          << r.Err;
    }
    // The recording is a whole WAV of what was heard; the video holds the same frames as the
    // folder and the same samples as the recording; the timeline ends with a whole line.
    const std::string wav = ReadFile(folder / "out.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    const auto frames = static_cast<std::uint64_t>(
        std::distance(fs::directory_iterator(folder / "frames"), fs::directory_iterator()));
    EXPECT_GT(frames, 0u);
    VideoStreams video;
    std::string error;
    // Its frames each coded by themselves: four decoders side by side.
    ASSERT_TRUE(ReadVideo((folder / "out.mkv").string(), video, error, {}, 70, 4)) << error;
    EXPECT_EQ(video.Frames, frames);
    EXPECT_EQ(video.Samples.size(), (wav.size() - 44) / 2);
    const std::string timeline = ReadFile(folder / "out.txt");
    EXPECT_FALSE(timeline.empty());
    EXPECT_EQ(timeline.back(), '\n');
    EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
    // No temporary file is left.
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
    }
  }
}

}  // namespace
