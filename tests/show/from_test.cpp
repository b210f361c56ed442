// --from: where a point of the show is written, and INTRO started there, headless and with
// the window: the start-up speaks once, the show starts at the point, the ending runs once.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "show/credits.h"
#include "show/options.h"
#include "tests/show/intro_process.h"
#include "tests/support/harness.h"

namespace {

using namespace intro_test;
using Kind = platform::ShowPoint::Kind;
using platform::UnitsPerSample;

constexpr std::int64_t Rate = platform::AudioRate;

const std::string MusicLines =
    "Initializing Gus...\nFound a gus at base 544.\n"
    "Loading module... (if this fails we're probably out of mem !)\n";

TEST(FromOption, ThreeWaysToNameAPoint) {
  struct Case {
    const char* Text;
    Kind What;
    std::int64_t Samples;  // a time
    std::uint16_t Order, Row;
    char Scene;
  };
  const Case cases[] = {
      {"83", Kind::Moment, 83 * Rate, 0, 0, 0},
      {"83.5", Kind::Moment, 83 * Rate + Rate / 2, 0, 0, 0},
      {"0", Kind::Moment, 0, 0, 0, 0},
      {"0.00001", Kind::Moment, 0, 0, 0, 0},  // to the nearest sample
      {"1:23.5", Kind::Moment, 83 * Rate + Rate / 2, 0, 0, 0},
      {"1:23.0", Kind::Moment, 83 * Rate, 0, 0, 0},
      {"2:05.25", Kind::Moment, 125 * Rate + Rate / 4, 0, 0, 0},
      // Seconds below 60 as written that round to 60 carry into the next minute.
      {"1:59.99999", Kind::Moment, 120 * Rate, 0, 0, 0},
      // As media tools read times: M:SS and H:MM:SS, with or without a point.
      {"1:23", Kind::Moment, 83 * Rate, 0, 0, 0},
      {"0:05", Kind::Moment, 5 * Rate, 0, 0, 0},
      {"0:01:23.5", Kind::Moment, 83 * Rate + Rate / 2, 0, 0, 0},
      {"1:00:00", Kind::Moment, 3600 * Rate, 0, 0, 0},
      {"pos17:0", Kind::Position, 0, 17, 0, 0},
      {"pos1:63", Kind::Position, 0, 1, 63, 0},
      {"D", Kind::Scene, 0, 0, 0, 'D'},
      {"a", Kind::Scene, 0, 0, 0, 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    platform::ShowPoint point;
    ASSERT_TRUE(ParseShowPoint(c.Text, point));
    EXPECT_EQ(point.What, c.What);
    if (c.What == Kind::Moment) {
      EXPECT_EQ(point.At, c.Samples * UnitsPerSample);
    }
    if (c.What == Kind::Position) {
      EXPECT_EQ(point.Order, c.Order);
      EXPECT_EQ(point.Row, c.Row);
    }
    if (c.What == Kind::Scene) {
      EXPECT_EQ(point.Scene, c.Scene);
    }
  }
  for (const char* bad : {"",       "G",     "DE",      "-3",      "1:60.0",   "1:075.0",
                          "1:60",   "0:.5",  "1:2:3:4", "1:60:00", "0:1:60",   "1:075:00",
                          "abc",    "1.2.3", ".",       "1:",      ":5",       "pos17:64",
                          "pos0:0", "pos17", "pos17:",  "pos:0",   "pos17:0x", "pos 17:0",
                          " 17:0",  "17/0",  "pos17/0"}) {
    SCOPED_TRACE(bad);
    platform::ShowPoint point;
    EXPECT_FALSE(ParseShowPoint(bad, point));
  }
}

class FromRun : public ShowFolderTest {};

// The hash line of a headless run: the frames from the point on.
std::string HashLine(const RunResult& r) {
  const auto at = r.Out.find("frame hash: ");
  return at == std::string::npos ? "" : r.Out.substr(at, r.Out.find('\n', at) - at);
}

TEST_F(FromRun, HeadlessTheStartUpSpeaksOnceAndTheShowStartsAtThePoint) {
  // The moment order position 17 begins, and scene D's start, from the music and the show.
  BootVirtualMachine();
  StartShowMusic();
  RunMusicUntil(17, 0);
  const std::string position17 = std::to_string(platform::Seconds(platform::Now()));
  struct Case {
    std::string Point, SameAs;
  };
  const Case cases[] = {
      {"pos17:0", position17},
      {"2:00.0", "120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Point);
    const RunResult r = Run({"--yes", "--hash", "--from", c.Point});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, Notice + "y\n" + MusicLines + CreditsText() + HashLine(r) + "\n");
    EXPECT_FALSE(folder_.Has("KOLVEN.$$$"));
    const RunResult same = Run({"--yes", "--hash", "--from", c.SameAs});
    EXPECT_EQ(HashLine(r), HashLine(same));
  }
  // A time gives the frames from the one on display then: 2:00.0 is frame 8400.
  const RunResult r = Run({"--yes", "--hash", "--from", "2:00.0"});
  EXPECT_NE(HashLine(r).find("(" + std::to_string(10112 - 8400 + 1) + " frames)"),
            std::string::npos)
      << HashLine(r);
}

TEST_F(FromRun, AScenesPointIsItsStart) {
  const RunResult d = Run({"--yes", "--hash", "--from", "D"});
  ASSERT_EQ(d.ExitCode, 0) << d.Err;
  // Scene D starts while frame 5587 is on display: the frames from there to the last, 10112.
  EXPECT_NE(HashLine(d).find("(" + std::to_string(10112 - 5587 + 1) + " frames)"),
            std::string::npos)
      << HashLine(d);
}

TEST_F(FromRun, APointPastTheEndIsAnError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--yes", "--headless", "--from", "3:00.0"},
        {"--yes", "--hash", "--from", "pos99:0"},
        {"--yes", "--nosound", "--from", "3:00.0"}}) {
    SCOPED_TRACE(args.back() + (args[1] == "--nosound" ? " with the window" : ""));
    const RunResult r = Run(args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("--from " + args.back() + " is past the end of the show"),
              std::string::npos)
        << r.Err;
    // Judged before the prompt: nothing is printed, KOLVEN never runs.
    EXPECT_EQ(r.Out, "");
    EXPECT_FALSE(folder_.Has("KOLVEN.$$$"));
  }
}

TEST_F(FromRun, AMistakeInThePointIsReportedBeforeAnythingElse) {
  const RunResult r = Run({"--yes", "--from", "9:70"});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("--from wants a time"), std::string::npos) << r.Err;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(FromRun, WithTheWindowTheShowPlaysFromThePointToItsEnding) {
  const RunResult r = Run({"--yes", "--from", "2:21.0", "--timeline", "window.txt"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, Notice + "y\n" + MusicLines + CreditsText());
  EXPECT_FALSE(folder_.Has("KOLVEN.$$$"));
  // The show in the window passes the same position tests at the same frames as headless.
  const RunResult headless =
      Run({"--yes", "--headless", "--from", "2:21.0", "--timeline", "headless.txt"});
  EXPECT_EQ(headless.ExitCode, 0);
  const std::string timeline = ReadFile(folder_ / "window.txt");
  EXPECT_NE(timeline.find("ripple_field.cpp"), std::string::npos) << timeline;
  EXPECT_EQ(timeline, ReadFile(folder_ / "headless.txt"));
}

}  // namespace
