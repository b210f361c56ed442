// The show as heard: one headless run of the built intro records its audio and the position
// tests it passes; every test that changes the picture must land on a hit of the music
// that stands out, and the mix must keep its level.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/music/audio_analysis.h"
#include "tests/show/intro_process.h"
#include "tests/support/temp_folder.h"

namespace {

// One line of the timeline: a position test the show passed.
struct Moment {
  double Seconds = 0;
  int Order = 0, Row = 0;
  std::string Test;   // "wait Row>=12", "loop NextOrder>=5 NextRow>=16", ...
  std::string Place;  // "scenes/picture_reveal.cpp:94"
};

std::vector<Moment> ReadTimeline(const std::string& path) {
  std::vector<Moment> moments;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Moment m;
    unsigned long long frame = 0;
    int nextOrder = 0, nextRow = 0, used = 0;
    if (std::sscanf(line.c_str(), "%llu %lf order %d/%d row %d/%d %n", &frame, &m.Seconds, &m.Order,
                    &nextOrder, &m.Row, &nextRow, &used) != 6) {
      ADD_FAILURE() << "unreadable timeline line: " << line;
      continue;
    }
    const std::string rest = line.substr(static_cast<std::size_t>(used));
    const std::size_t gap = rest.rfind("  ");
    m.Test = rest.substr(0, gap);
    m.Place = rest.substr(gap + 2);
    moments.push_back(m);
  }
  return moments;
}

// What a passed test does to the picture.
enum class Kind {
  Cut,     // the picture changes: a hit that stands out of the rows around it
  Step,    // a step of a fade on the hits of a steady rhythm: the strongest onset near it
  Unseen,  // the screen shows no change
};

struct Rule {
  const char* File;  // the end of the place's file name
  const char* Test;
  Kind What;
  const char* Why;
};

// Tests that change nothing on the screen, or only step a fade already under way; every
// other test is a cut.
constexpr Rule kRules[] = {
    {"picture_reveal.cpp", "wait Order>=1", Kind::Unseen,
     "the music starts; the screen stays black until the first band"},
    {"picture_reveal.cpp", "wait Order>=2", Kind::Unseen,
     "waits for the order only, before the third band's row test"},
    {"glass_cubes.cpp", "loop NextOrder>=8 NextRow>=56", Kind::Unseen,
     "the cubes have flown out of the screen; the logos' backdrop is the same picture"},
    {"scroller_flight.cpp", "loop Order>=20", Kind::Unseen,
     "the flight goes on steering left, as before"},
    {"scroller_flight.cpp", "loop Row>=62", Kind::Unseen,
     "the fade has left the screen black since its 16th frame"},
    {"ball_ring.cpp", "loop Order>=22 Row>=60", Kind::Unseen,
     "the ring has risen out of the screen; the frames are black"},
    {"ripple_field.cpp", "wait Order>=23", Kind::Unseen,
     "waits for the order only, before the first flash's row test in the same row"},
    {"credits.cpp", "wait Row>=60", Kind::Unseen,
     "the show ends and the recording with it: no rows after it to hear"},
};

// The flashes start on rows 0, 16, 32 and 48 of their pattern; the tests between darken
// the flash on the screen by a step every two rows.
Kind KindOf(const Moment& m, const char** why) {
  *why = "";
  for (const Rule& rule : kRules) {
    const std::string file = m.Place.substr(0, m.Place.rfind(':'));
    if (file.ends_with(rule.File) && m.Test == rule.Test) {
      *why = rule.Why;
      return rule.What;
    }
  }
  if (m.Place.find("ripple_field.cpp") != std::string::npos && m.Test.starts_with("wait Row>=") &&
      m.Order == 23 && m.Row % 16 != 0) {
    *why = "darkens the flash a step, on the pattern's hit every two rows";
    return Kind::Step;
  }
  return Kind::Cut;
}

constexpr int kAround = 8;          // rows each side that make the neighbourhood
constexpr double kStandsOut = 2.0;  // times the neighbourhood's median
constexpr double kFrameSeconds = 1.0 / 70;

class ShowAudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const intro_test::TempFolder folder;
    std::filesystem::copy_file(INTRO_OUTPUT_DIR "/KOLVEN.MOD", folder / "KOLVEN.MOD");
    const intro_test::RunResult run =
        intro_test::RunIntro(folder.Path(), {"--yes", "--wav", "show.wav", "--timeline", "t.txt"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_EQ(run.Err, "");
    moments_ = ReadTimeline((folder / "t.txt").string());
    audio_ = audio::ReadWav((folder / "show.wav").string());
  }
  static void TearDownTestSuite() {
    moments_.clear();
    audio_ = {};
  }
  static std::vector<Moment> moments_;
  static audio::Stereo audio_;
};

std::vector<Moment> ShowAudioTest::moments_;
audio::Stereo ShowAudioTest::audio_;

TEST_F(ShowAudioTest, EveryCutLandsOnAHitThatStandsOut) {
  ASSERT_GT(audio_.Size(), 140u * audio::kRate) << "no recording of the whole show";
  ASSERT_GT(moments_.size(), 30u);
  const auto starts = audio::RowStarts(INTRO_MODULE_PATH);
  std::vector<std::int64_t> rows;  // row starts in song order
  std::map<std::pair<int, int>, int> index;
  for (const auto& [position, start] : starts) {
    index[position] = static_cast<int>(rows.size());
    rows.push_back(start);
  }
  ASSERT_EQ(rows.size(), 26u * 64);
  const audio::OnsetMeter meter(audio_);
  std::map<int, double> strength;
  auto at = [&](int i) {
    if (!strength.count(i)) strength[i] = meter.Strength(rows[static_cast<std::size_t>(i)]);
    return strength[i];
  };

  int cuts = 0;
  for (const Moment& m : moments_) {
    const char* why = "";
    const Kind kind = KindOf(m, &why);
    char head[160];
    std::snprintf(head, sizeof head, "order %2d row %2d  %-30s %s", m.Order, m.Row, m.Test.c_str(),
                  m.Place.c_str());
    if (kind == Kind::Unseen) {
      std::printf("%s  not seen: %s\n", head, why);
      continue;
    }
    SCOPED_TRACE(head);
    const auto found = index.find({m.Order, m.Row});
    ASSERT_NE(found, index.end());
    const int i = found->second;
    // The test passes when its row starts, or at the next frame of a frame loop.
    const double late = m.Seconds - double(rows[static_cast<std::size_t>(i)]) / audio::kRate;
    EXPECT_GE(late, -0.001);
    EXPECT_LE(late, kFrameSeconds + 0.001);

    std::vector<double> around;
    for (int k = i - kAround; k <= i + kAround; ++k) {
      if (k != i && k >= 0 && k < static_cast<int>(rows.size())) around.push_back(at(k));
    }
    std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
    const double upper = around[around.size() / 2];
    std::nth_element(around.begin(), around.begin() + around.size() / 2 - 1, around.end());
    const double median = (upper + around[around.size() / 2 - 1]) / 2;
    const double ratio = at(i) / median;
    const double before = at(i - 1) / median, after = at(i + 1) / median;
    std::printf("%s  %5.2fx (row before %4.2fx, after %4.2fx)%s%s\n", head, ratio, before, after,
                kind == Kind::Step ? "  step: " : "", why);
    EXPECT_GT(at(i), at(i - 1)) << "the hit comes a row early";
    EXPECT_GT(at(i), at(i + 1)) << "the hit comes a row late";
    if (kind == Kind::Cut) {
      ++cuts;
      EXPECT_GE(ratio, kStandsOut) << "the cut has no hit that stands out";
    }
  }
  EXPECT_GT(cuts, 30);
}

// The level the mix was made for: -16 LUFS integrated, the true peak well below full scale.
TEST_F(ShowAudioTest, KeepsItsLoudness) {
  ASSERT_GT(audio_.Size(), 0u);
  const double loudness = audio::IntegratedLoudness(audio_);
  const double peak = audio::TruePeak(audio_);
  std::printf("integrated loudness %.1f LUFS, true peak %.1f dBFS\n", loudness, peak);
  EXPECT_NEAR(loudness, -16.0, 0.5);
  EXPECT_LT(peak, -1.0);
}

// The meters themselves, on signals whose figures are known: a full-scale 1 kHz sine in
// both channels is -0.691 + 10 log10(2 x 1/2) + the K-weighting's gain at 1 kHz (about
// 0.69 dB), so close to 0 LUFS; a sine of a quarter of the rate has its true peak between
// the samples, 3 dB above them.
TEST(AudioMeters, KnownSignals) {
  audio::Stereo sine;
  for (int i = 0; i < 10 * audio::kRate; ++i) {
    const auto v = static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * i / audio::kRate));
    sine.Left.push_back(v);
    sine.Right.push_back(v);
  }
  EXPECT_NEAR(audio::IntegratedLoudness(sine), 0.0, 0.1);
  audio::Stereo quarter;
  for (int i = 0; i < audio::kRate; ++i) {
    const auto v = static_cast<float>(0.5 * std::sin(std::numbers::pi * (i / 2.0 + 0.25)));
    quarter.Left.push_back(v);
    quarter.Right.push_back(0);
  }
  EXPECT_NEAR(audio::TruePeak(quarter), 20 * std::log10(0.5), 0.1);
}

}  // namespace
