// --to and --length: every output ends at the point exactly, as a longer run has it there;
// a range that cannot be played is refused before anything is printed or written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "machine/hooks.h"
#include "machine/sound.h"
#include "show/credits.h"
#include "show/options.h"
#include "show/sequencer.h"
#include "show/show_range.h"
#include "sync/position.h"
#include "tests/outputs/video_reader.h"
#include "tests/show/intro_process.h"
#include "tests/support/harness.h"

namespace {

using namespace intro_test;
using platform::FramePeriod;
using platform::Time;
using platform::UnitsPerSample;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string FrameName(std::uint64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
  return name;
}

// The moment a point names, as the show reaches it.
Time MomentOf(const std::string& text) {
  platform::ShowPoint point;
  EXPECT_TRUE(ParseShowPoint(text, point)) << text;
  switch (point.What) {
    case platform::ShowPoint::Kind::Scene:
      return SceneStarts[point.Scene - 'A'];
    case platform::ShowPoint::Kind::Position:
      return PositionMoment(point.Order, point.Row);
    default:
      return point.At;
  }
}

class RangeRun : public ShowFolderTest {};

struct RangeCase {
  std::string Name;
  std::string From;  // empty: the start
  std::vector<std::string> End;
  std::string EndsAt;  // the point the run ends at, as a point
  std::string Chapters;
};

class RangeEnd : public RangeRun, public ::testing::WithParamInterface<RangeCase> {};

INSTANTIATE_TEST_SUITE_P(
    RangeRun, RangeEnd,
    ::testing::Values(RangeCase{"OffTheFrameGrid", "", {"--to", "2.345"}, "2.345", "A"},
                      RangeCase{"AtAScene", "1:55", {"--to", "F"}, "F", "E"},
                      RangeCase{"MeasuredFromAScene", "D", {"--length", "1.5"}, "", "D"},
                      RangeCase{"AtMusicPositions", "pos17:0", {"--to", "pos17:8"}, "pos17:8", "D"},
                      RangeCase{
                          "FromATimeToAPosition", "1:50", {"--to", "pos22:0"}, "pos22:0", "DE"}),
    [](const ::testing::TestParamInfo<RangeCase>& test) { return test.param.Name; });

TEST_P(RangeEnd, EveryOutputEndsAtThePointAsALongerRunHasIt) {
  const RangeCase& c = GetParam();
  const Time from = c.From.empty() ? 0 : MomentOf(c.From);
  const Time end =
      c.EndsAt.empty() ? from + 3 * platform::TimeUnitsPerSecond / 2 : MomentOf(c.EndsAt);
  ASSERT_GT(end, from);
  const std::vector<std::string> outputs = {"--frames", "f", "--wav", "w.wav", "--video", "v.mkv"};
  std::vector<std::string> args = {"--yes"}, longer = {"--yes"};
  for (const std::string& o : outputs) {
    args.push_back(o);
    longer.push_back(o[0] == '-' ? o : "l" + o);
  }
  longer.insert(longer.end(), {"--to", std::to_string(platform::Seconds(end) + 2)});
  if (!c.From.empty()) {
    for (auto* a : {&args, &longer}) a->insert(a->end(), {"--from", c.From});
  }
  args.insert(args.end(), c.End.begin(), c.End.end());
  const RunResult r = Run(args);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // The show ended in order: the credits, no module file left.
  EXPECT_NE(r.Out.find(CreditsText()), std::string::npos);
  EXPECT_FALSE(folder_.Has("KOLVEN.$$$"));
  ASSERT_EQ(Run(longer).ExitCode, 0);
  // The last frame is the one on display at the point, as the longer run has it.
  const std::uint64_t last = static_cast<std::uint64_t>(end / FramePeriod);
  EXPECT_TRUE(folder_.Has("f/" + FrameName(last)));
  EXPECT_FALSE(folder_.Has("f/" + FrameName(last + 1)));
  EXPECT_EQ(ReadFile(folder_ / "f" / FrameName(last)), ReadFile(folder_ / "lf" / FrameName(last)));
  // The audio is the longer run's, cut at the point's sample.
  const std::string wav = ReadFile(folder_ / "w.wav"), longWav = ReadFile(folder_ / "lw.wav");
  const Time firstSample = (from + UnitsPerSample - 1) / UnitsPerSample;
  EXPECT_EQ(static_cast<Time>(wav.size() - 44) / 4, end / UnitsPerSample - firstSample);
  ASSERT_LT(wav.size(), longWav.size());
  EXPECT_EQ(wav.substr(44), longWav.substr(44, wav.size() - 44));
  // The video ends with the same frame and the same sample; it carries the chapters of
  // the scenes that begin in it, and the one it starts in.
  const auto frames = static_cast<std::uint64_t>(
      std::distance(fs::directory_iterator(folder_ / "f"), fs::directory_iterator()));
  std::vector<std::uint32_t> lastPicture, sameInLonger;
  VideoStreams video, longVideo;
  std::string error;
  // Only that frame is decoded (each of the files' frames is coded by itself); all are counted.
  const auto isLast = [&](std::int64_t n) { return static_cast<std::uint64_t>(n) + 1 == frames; };
  ASSERT_TRUE(ReadVideo((folder_ / "v.mkv").string(), video, error,
                        [&](std::int64_t n, const std::vector<std::uint32_t>& rgb) {
                          if (isLast(n)) lastPicture = rgb;
                        },
                        70, 4, isLast))
      << error;
  ASSERT_TRUE(ReadVideo((folder_ / "lv.mkv").string(), longVideo, error,
                        [&](std::int64_t n, const std::vector<std::uint32_t>& rgb) {
                          if (isLast(n)) sameInLonger = rgb;
                        },
                        70, 4, isLast))
      << error;
  EXPECT_EQ(video.Frames, frames);
  EXPECT_FALSE(lastPicture.empty());
  EXPECT_EQ(lastPicture, sameInLonger);
  ASSERT_LE(video.Samples.size(), longVideo.Samples.size());
  // Its sound ends where the recording's does, as in the longer run.
  EXPECT_EQ(static_cast<std::int64_t>(video.Samples.size() / 2) -
                static_cast<std::int64_t>(wav.size() - 44) / 4,
            static_cast<std::int64_t>(longVideo.Samples.size() / 2) -
                static_cast<std::int64_t>(longWav.size() - 44) / 4);
  EXPECT_TRUE(std::equal(video.Samples.begin(), video.Samples.end(), longVideo.Samples.begin()));
  std::vector<VideoChapter> chapters;
  ASSERT_TRUE(ReadChapters((folder_ / "v.mkv").string(), chapters, error)) << error;
  std::string letters;
  for (const VideoChapter& chapter : chapters) letters += chapter.Title.substr(0, 1);
  EXPECT_EQ(letters, c.Chapters);
}

TEST_F(RangeRun, TheWindowEndsAtThePointToo) {
  const RunResult window =
      Run({"--yes", "--nosound", "--from", "2:21", "--to", "2:22", "--timeline", "w.txt"});
  EXPECT_EQ(window.ExitCode, 0) << window.Err;
  EXPECT_NE(window.Out.find(CreditsText()), std::string::npos);
  EXPECT_FALSE(folder_.Has("KOLVEN.$$$"));
  const RunResult headless =
      Run({"--yes", "--headless", "--from", "2:21", "--to", "2:22", "--timeline", "h.txt"});
  EXPECT_EQ(headless.ExitCode, 0);
  const std::string timeline = ReadFile(folder_ / "h.txt");
  EXPECT_NE(timeline.find("ripple_field.cpp"), std::string::npos) << timeline;
  EXPECT_EQ(timeline.find("credits.cpp"), std::string::npos) << "the show's own end was reached";
  EXPECT_EQ(ReadFile(folder_ / "w.txt"), timeline);
}

// A range that cannot be played is refused before the prompt: nothing printed, no hash,
// and every output path as it was.
TEST_F(RangeRun, ARangeThatCannotBePlayedLeavesEveryOutputAsItWas) {
  const std::vector<std::vector<std::string>> cases = {
      {"--from", "1000"},
      {"--from", "144.47"},
      {"--from", "pos27:0"},
      {"--from", "pos26:61"},
      {"--to", "144.47"},
      {"--to", "pos99:0"},
      {"--to", "A"},
      {"--from", "20", "--to", "10"},
      {"--from", "E", "--to", "D"},
      {"--from", "1:00", "--to", "pos5:0"},
      {"--from", "pos20:0", "--to", "pos19:63"},
      {"--from", "2:20", "--length", "5"},
  };
  folder_.Write("out.wav", "old wav");
  folder_.Write("out.mkv", "old video");
  folder_.Write("out.txt", "old timeline");
  fs::create_directory(folder_ / "frames");
  folder_.Write("frames/frame-010111.png", "old frame");
  for (const auto& range : cases) {
    std::string line;
    for (const std::string& arg : range) line += arg + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = {"--yes",   "--hash",     "--wav",   "out.wav",  "--video",
                                     "out.mkv", "--timeline", "out.txt", "--frames", "frames"};
    args.insert(args.end(), range.begin(), range.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(range[range.size() - 2] + " "), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(folder_ / "out.wav"), "old wav");
    EXPECT_EQ(ReadFile(folder_ / "out.mkv"), "old video");
    EXPECT_EQ(ReadFile(folder_ / "out.txt"), "old timeline");
    EXPECT_EQ(ReadFile(folder_ / "frames/frame-010111.png"), "old frame");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "frames"), {}), 1);
    EXPECT_FALSE(folder_.Has("KOLVEN.$$$"));
  }
}

// The answer no runs no show: no hash of one.
TEST_F(RangeRun, NoShowNoHash) {
  const RunResult r = RunIntro(folder_.Path(), {"--hash"}, "n\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out.find("frame hash"), std::string::npos) << r.Out;
}

// The schedule the points are judged by is the show's own: its scenes' starts and its end
// as the show reaches them on the virtual clock.
std::vector<Time> ReportedScenes;
void ReportScene(char, Time at) {
  ReportedScenes.push_back(at);
}

TEST(ShowSchedule, IsTheShowsOwn) {
  BootVirtualMachine();
  platform::internal::SetReports(ReportScene, nullptr);
  StartShowMusic();
  RunShow();
  WaitUntil(Pos::Row, 60);
  platform::internal::SetReports(nullptr, nullptr);
  EXPECT_EQ(ReportedScenes, std::vector<Time>(std::begin(SceneStarts), std::end(SceneStarts)));
  EXPECT_EQ(platform::Now(), ShowEnd);
  EXPECT_EQ(platform::MusicPosition().Order, ShowEndOrder);
  EXPECT_EQ(platform::MusicPosition().Row, ShowEndRow);
  // A music position's moment is where the show's own music reaches it.
  BootVirtualMachine();
  StartShowMusic();
  RunMusicUntil(17, 0);
  const Time position17 = platform::Now();
  EXPECT_EQ(PositionMoment(17, 0), position17);
  EXPECT_EQ(PositionMoment(26, 61), -1);
}

}  // namespace
