// The viewer on a clock the test moves: pause holds the frame, the music position and the
// audio; a frame step moves exactly one frame; the seek keys land where they say; a
// screenshot is the --frames file of its frame.
#include "show/viewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "outputs/outputs.h"
#include "show/credits.h"
#include "show/options.h"
#include "tests/show/intro_process.h"
#include "tests/support/harness.h"

namespace {

using platform::FramePeriod;
using platform::Time;
using platform::UnitsPerSample;
using Kind = platform::ViewerCommand::Kind;
using namespace intro_test;

constexpr Time Second = platform::TimeUnitsPerSecond;

Time FakeNow = 0;
Time FakeClock() {
  return FakeNow;
}

// A window that keeps what it was shown.
class FakeWindow final : public platform::FrameSink {
 public:
  void ShowFrame(std::uint64_t frame, const std::uint8_t*, const std::uint8_t*) override {
    Shown.push_back(frame);
  }
  void SetTitle(const std::string& title) override { Title = title; }
  std::vector<std::uint64_t> Shown;
  std::string Title;
};

// What an uninterrupted stream from `start` gives: at least `count` samples.
std::vector<std::int16_t> StreamAudio(platform::ShowProcesses& processes, Time start,
                                      std::size_t count) {
  auto stream = processes.StreamFrom(start);
  stream->SetHorizon(start + 10 * Second);
  std::vector<std::int16_t> whole;
  platform::StreamEvent event;
  while (whole.size() < count && stream->Receive(event, 2000)) {
    if (event.What == platform::StreamEvent::Kind::Audio) {
      whole.insert(whole.end(), event.Samples.begin(), event.Samples.end());
    }
  }
  return whole;
}

// A queue-playing device whose playing the test moves: Play(n) hears n more frames.
class FakeDevice final : public platform::AudioDevice {
 public:
  void Queue(const std::int16_t* samples, std::size_t frames) override {
    queue_.insert(queue_.end(), samples, samples + 2 * frames);
  }
  std::int64_t QueuedFrames() override { return static_cast<std::int64_t>(queue_.size() / 2); }
  void Clear() override { queue_.clear(); }
  std::int64_t ChunkFrames() const override { return 441; }
  Time OutputDelay() const override { return 0; }
  void Play(std::int64_t frames) {
    for (std::int64_t i = 0; i < frames && !queue_.empty(); ++i) {
      Heard.push_back(queue_.front());
      queue_.pop_front();
      Heard.push_back(queue_.front());
      queue_.pop_front();
    }
  }
  std::vector<std::int16_t> Queued() const { return {queue_.begin(), queue_.end()}; }
  std::vector<std::int16_t> Heard;

 private:
  std::deque<std::int16_t> queue_;
};

class Watching : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BootVirtualMachine();
    StartShowMusic();
    processes_ = new platform::ShowProcesses;
    ASSERT_TRUE(processes_->Start(RunShowToTheLastRow));
    while (!processes_->Ended()) processes_->Update(1000);
  }
  static void TearDownTestSuite() { delete processes_; }

  void SetUp() override { FakeNow = 0; }

  Viewer& Open(std::unique_ptr<platform::AudioDevice> device = nullptr) {
    viewer_ = std::make_unique<Viewer>(*processes_, window_, std::move(device), FakeClock);
    return *viewer_;
  }
  // Moves the clock by `step` and gives the viewer turns until the stream has delivered what
  // is due (or a time limit passes).
  void Advance(Time step) {
    FakeNow += step;
    Settle();
  }
  // The clock the test moves stands still meanwhile; only a loaded machine makes the
  // replay take long, so the limit is generous.
  void Settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      viewer_->Turn(2);
      const Time now = viewer_->ShowTime();
      if (viewer_->Over()) return;
      if (!viewer_->Seeking() && (now < FramePeriod || Shown() == FrameAt(now))) return;
    }
  }
  std::uint64_t Shown() const { return viewer_->Displayed() ? viewer_->Displayed()->Number : 0; }
  static Time SceneStart(char letter) {
    for (const auto& scene : processes_->Scenes()) {
      if (scene.Letter == letter) return scene.At;
    }
    return -1;
  }
  static std::uint64_t FrameAt(Time at) { return static_cast<std::uint64_t>(at / FramePeriod); }

  static platform::ShowProcesses* processes_;
  FakeWindow window_;
  std::unique_ptr<Viewer> viewer_;
};

platform::ShowProcesses* Watching::processes_ = nullptr;

TEST_F(Watching, PauseHoldsTheFrameAndThePositionForAsLongAsItLasts) {
  Viewer& viewer = Open();
  viewer.Begin(30 * Second);
  Settle();
  EXPECT_EQ(Shown(), FrameAt(30 * Second));
  Advance(Second);
  EXPECT_EQ(Shown(), FrameAt(31 * Second));
  viewer.Apply({Kind::TogglePause});
  Settle();
  const std::uint64_t held = Shown();
  const std::string title = window_.Title;
  EXPECT_NE(title.find("paused"), std::string::npos) << title;
  for (int i = 0; i < 10; ++i) Advance(Second);
  EXPECT_EQ(Shown(), held);
  EXPECT_EQ(window_.Title, title);
  EXPECT_EQ(window_.Shown.back(), held);
  // Resumed, the show goes on from the moment it stopped.
  viewer.Apply({Kind::TogglePause});
  Advance(FramePeriod);
  EXPECT_EQ(Shown(), held + 1);
  EXPECT_EQ(window_.Title.find("paused"), std::string::npos);
}

// Without an audio device the show's start follows the clock its music started on, from no
// more than a frame before the show's first event: frame 1 comes 1/70 s after the music's
// start, or with that event when it comes later.
TEST_F(Watching, TheShowsStartFollowsTheClockItsMusicStartedOn) {
  constexpr Time Ms = Second / 1000;
  const struct {
    std::optional<Time> StartedAgo;  // before the first event; none: not told
    Time AtFirstEvent;               // the show's time as its first event comes in
  } cases[] = {{std::nullopt, 0}, {10 * Ms, 10 * Ms}, {5 * FramePeriod, FramePeriod}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.StartedAgo ? *c.StartedAgo : -1);
    FakeNow = 10 * Second;
    Viewer& viewer = Open();
    std::optional<Time> start;
    if (c.StartedAgo) start = FakeNow - *c.StartedAgo;
    viewer.Begin(0, false, start);
    Settle();
    EXPECT_EQ(viewer.ShowTime(), c.AtFirstEvent);
    Advance(FramePeriod - c.AtFirstEvent);
    EXPECT_EQ(Shown(), 1u);
    Advance(FramePeriod);
    EXPECT_EQ(Shown(), 2u);
  }
  // A seek before the first event starts the clock with it, as any seek does.
  FakeNow = 10 * Second;
  Viewer& viewer = Open();
  viewer.Begin(0, false, FakeNow - 10 * Ms);
  viewer.Apply({Kind::Start});
  Settle();
  EXPECT_EQ(viewer.ShowTime(), 0);
}

TEST_F(Watching, AFrameStepMovesExactlyOneFrame) {
  Viewer& viewer = Open();
  viewer.Begin(40 * Second);
  Settle();
  const std::uint64_t first = Shown();
  // A step pauses a playing show, as in mpv.
  viewer.Apply({Kind::StepForward});
  Settle();
  EXPECT_TRUE(viewer.Paused());
  EXPECT_EQ(Shown(), first + 1);
  viewer.Apply({Kind::StepForward});
  Settle();
  EXPECT_EQ(Shown(), first + 2);
  // Back is a replay from the checkpoint before it, still paused.
  viewer.Apply({Kind::StepBack});
  Settle();
  EXPECT_EQ(Shown(), first + 1);
  EXPECT_TRUE(viewer.Paused());
  Advance(Second);
  EXPECT_EQ(Shown(), first + 1);
  // The shown frames went 1 forward, 1 forward, 1 back: nothing between.
  EXPECT_EQ(window_.Shown, (std::vector<std::uint64_t>{first, first + 1, first + 2, first + 1}));
  // Steps pressed faster than a replay takes count from where the last one is going.
  viewer.Apply({Kind::StepBack});
  viewer.Apply({Kind::StepBack});
  viewer.Apply({Kind::StepForward});
  viewer.Apply({Kind::StepBack});
  viewer.Apply({Kind::StepBack});
  Settle();
  EXPECT_EQ(Shown(), first - 2);
}

TEST_F(Watching, TheFirstFrameCannotBeSteppedBack) {
  Viewer& viewer = Open();
  viewer.Begin(FramePeriod, true);
  Settle();
  ASSERT_EQ(Shown(), 1u);
  viewer.Apply({Kind::StepBack});
  Settle();
  EXPECT_EQ(Shown(), 1u);
}

TEST_F(Watching, SeekKeysLandWhereTheySay) {
  const Time b = SceneStart('B'), c = SceneStart('C'), f = SceneStart('F');
  const Time end = processes_->EndTime();
  struct Case {
    const char* Name;
    Time From;
    platform::ViewerCommand Command;
    Time To;  // -1: the show is over
  };
  const Case cases[] = {
      {"right", 20 * Second, {Kind::Seek, 5}, 25 * Second},
      {"left", 20 * Second, {Kind::Seek, -5}, 15 * Second},
      {"up", 20 * Second, {Kind::Seek, 60}, 80 * Second},
      {"down clamps at the start", 20 * Second, {Kind::Seek, -60}, 0},
      {"up past the end", end - 10 * Second, {Kind::Seek, 60}, -1},
      {"home", 50 * Second, {Kind::Start}, 0},
      {"next scene", 2 * Second, {Kind::NextScene}, b},
      {"previous scene, early in it", c + Second, {Kind::PreviousScene}, b},
      {"previous scene, well into it", c + 10 * Second, {Kind::PreviousScene}, c},
      {"previous scene in A", 3 * Second, {Kind::PreviousScene}, 0},
      {"next scene in F: the ending", f + Second, {Kind::NextScene}, -1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    FakeNow = 0;
    Viewer& viewer = Open();
    viewer.Begin(test.From);
    Settle();
    viewer.Apply(test.Command);
    Settle();
    if (test.To < 0) {
      EXPECT_TRUE(viewer.Over());
      continue;
    }
    EXPECT_FALSE(viewer.Over());
    EXPECT_EQ(viewer.ShowTime(), test.To);
    if (test.To < FramePeriod) {
      // No frame is on display before the first retrace: the first comes one frame later.
      Advance(FramePeriod);
      EXPECT_EQ(Shown(), 1u);
    } else {
      EXPECT_EQ(Shown(), FrameAt(test.To));
    }
  }
}

// Before the first retrace nothing is on display: a seek there while paused shows black,
// not the frame that was on display before it.
TEST_F(Watching, APausedSeekToTheStartShowsNoFrame) {
  for (const platform::ViewerCommand command :
       {platform::ViewerCommand{Kind::Start}, {Kind::Seek, -60}}) {
    FakeNow = 0;
    window_.Shown.clear();
    Viewer& viewer = Open();
    viewer.Begin(50 * Second, true);
    Settle();
    ASSERT_EQ(Shown(), FrameAt(50 * Second));
    viewer.Apply(command);
    Settle();
    EXPECT_EQ(viewer.ShowTime(), 0);
    EXPECT_EQ(viewer.Displayed(), nullptr);
    ASSERT_FALSE(window_.Shown.empty());
    EXPECT_EQ(window_.Shown.back(), 0u);
    viewer.Apply({Kind::TogglePause});
    Advance(FramePeriod);
    EXPECT_EQ(Shown(), 1u);
  }
}

TEST_F(Watching, TheShowIsOverAtItsEnd) {
  Viewer& viewer = Open();
  viewer.Begin(processes_->EndTime() - Second);
  Settle();
  Advance(Second / 2);
  EXPECT_FALSE(viewer.Over());
  Advance(Second);
  EXPECT_TRUE(viewer.Over());
}

TEST_F(Watching, TheTitleSaysSceneFrameMusicPositionAndTime) {
  Viewer& viewer = Open();
  viewer.Begin(SceneStart('D') + 10 * Second);
  Settle();
  const platform::StreamFrame& frame = *viewer.Displayed();
  char expected[96];
  std::snprintf(expected, sizeof expected, "INTRO - scene D - frame %llu - pos %u row %u - %s",
                static_cast<unsigned long long>(frame.Number), frame.Position.Order,
                frame.Position.Row, platform::ClockText(viewer.ShowTime()).c_str());
  EXPECT_EQ(window_.Title, expected);
}

// Paused, the device stops at once; resumed, it plays on from the very sample it stopped
// at, so what is heard is the show's audio without a gap or a repeat.
TEST_F(Watching, PauseStopsTheMusicAtOnceAndResumesFromTheSameSample) {
  auto device = std::make_unique<FakeDevice>();
  FakeDevice* played = device.get();
  Viewer& viewer = Open(std::move(device));
  const Time start = 60 * Second;
  viewer.Begin(start);
  // The device plays in step with the clock.
  const auto play = [&](Time length) {
    for (Time t = 0; t < length; t += Second / 100) {
      FakeNow += Second / 100;
      played->Play(441);
      for (int i = 0; i < 4; ++i) viewer.Turn(1);
    }
  };
  // The stream has started and the device holds its first audio.
  const auto fed = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (played->QueuedFrames() == 0 && std::chrono::steady_clock::now() < deadline) {
      viewer.Turn(2);
    }
  };
  fed();
  play(Second);
  viewer.Apply({Kind::TogglePause});
  const std::size_t heardBefore = played->Heard.size();
  EXPECT_EQ(played->QueuedFrames(), 0);
  play(Second);
  EXPECT_EQ(played->Heard.size(), heardBefore);
  viewer.Apply({Kind::TogglePause});
  fed();
  play(Second);
  ASSERT_GT(played->Heard.size(), heardBefore);

  // What an uninterrupted stream from the same start gives.
  const std::vector<std::int16_t> whole = StreamAudio(*processes_, start, played->Heard.size());
  ASSERT_GE(whole.size(), played->Heard.size());
  EXPECT_TRUE(std::equal(played->Heard.begin(), played->Heard.end(), whole.begin()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Mute and the volume change what is queued and not yet taken by the device at once; what
// has been taken plays as it was. The volume is heard as its cube, as mpv's.
TEST_F(Watching, MuteAndVolumeChangeTheSoundAtOnce) {
  using Command = platform::ViewerCommand;
  const Command mute{Kind::ToggleMute}, down{Kind::Volume, 0, -5}, up{Kind::Volume, 0, 5};
  struct Case {
    const char* Name;
    std::vector<Command> Commands;
    double Gain;
  };
  const std::vector<Command> allTheWayDown(21, down);
  const Case cases[] = {
      {"mute", {mute}, 0},
      {"mute and unmute", {mute, mute}, 1},
      {"one step down", {down}, 0.95 * 0.95 * 0.95},
      {"down and up", {down, up}, 1},
      {"up stays at 100", {up}, 1},
      {"all the way down", allTheWayDown, 0},
      {"muted, the volume goes on changing", {mute, down, mute}, 0.95 * 0.95 * 0.95},
  };
  const Time start = 60 * Second;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    FakeNow = 0;
    auto device = std::make_unique<FakeDevice>();
    FakeDevice* played = device.get();
    Viewer& viewer = Open(std::move(device));
    viewer.Begin(start);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (played->QueuedFrames() == 0 && std::chrono::steady_clock::now() < deadline) {
      viewer.Turn(2);
    }
    for (int i = 0; i < 20; ++i) {
      FakeNow += Second / 100;
      played->Play(441);
      viewer.Turn(1);
    }
    // The device holds what the viewer keeps queued (the stream's process may lag a little).
    const auto fill = [&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (played->QueuedFrames() < 4000 && std::chrono::steady_clock::now() < until) {
        viewer.Turn(2);
      }
    };
    fill();
    const std::size_t heard = played->Heard.size();
    for (const Command& command : test.Commands) viewer.Apply(command);
    fill();
    const std::vector<std::int16_t> queued = played->Queued();
    ASSERT_FALSE(queued.empty());
    const std::vector<std::int16_t> whole = StreamAudio(*processes_, start, heard + queued.size());
    ASSERT_GE(whole.size(), heard + queued.size());
    EXPECT_TRUE(std::equal(played->Heard.begin(), played->Heard.end(), whole.begin()));
    int worst = 0;
    for (std::size_t i = 0; i < queued.size(); ++i) {
      const double wanted = whole[heard + i] * test.Gain;
      worst = std::max(worst, static_cast<int>(std::abs(queued[i] - wanted) + 0.5));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(Watching, LoopStartsTheShowAgainAtItsEnd) {
  const Time end = processes_->EndTime();
  Viewer& viewer = Open();
  viewer.Apply({Kind::ToggleLoop});
  EXPECT_TRUE(viewer.Looping());
  viewer.Begin(end - Second);
  Settle();
  Advance(2 * Second);
  EXPECT_FALSE(viewer.Over());
  EXPECT_LT(viewer.ShowTime(), 2 * Second);
  // A seek past the end goes to the start too.
  viewer.Begin(end - 10 * Second);
  Settle();
  viewer.Apply({Kind::Seek, 60});
  Settle();
  EXPECT_FALSE(viewer.Over());
  EXPECT_EQ(viewer.ShowTime(), 0);
  // Pressed again, the show ends at its end.
  viewer.Apply({Kind::ToggleLoop});
  viewer.Begin(end - Second);
  Settle();
  Advance(2 * Second);
  EXPECT_TRUE(viewer.Over());
}

// The study overlay names the test the show waits on at the frame on display as the
// timeline names it once it holds: the first line at or after that frame.
TEST_F(Watching, TheStudyOverlayNamesTheTestTheTimelineGives) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  TempFolder folder;
  fs::copy_file(extractor, folder / "KOLVEN.MOD");
  const RunResult r =
      RunIntro(folder.Path(), {"--yes", "--hash", "--timeline", "timeline.txt"}, "");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  struct Line {
    std::uint64_t Frame;
    std::string Test, Place;
  };
  std::vector<Line> timeline;
  std::istringstream in(ReadFile(folder / "timeline.txt"));
  for (std::string text; std::getline(in, text);) {
    // "frame time  order o/n row r/n  test  place"
    const std::size_t row = text.find('/', text.find(" row "));
    const std::size_t test = text.find("  ", row) + 2;
    const std::size_t place = text.rfind("  ");
    ASSERT_TRUE(row != std::string::npos && place > test) << text;
    timeline.push_back(
        {std::stoull(text), text.substr(test, place - test), text.substr(place + 2)});
  }
  ASSERT_GT(timeline.size(), 20u);

  // Moments all over the show, and the frames at which some of the tests hold.
  std::vector<std::uint64_t> frames;
  for (Time at = 2 * Second; at < processes_->EndTime() - Second;
       at += 9 * Second + 3 * FramePeriod) {
    frames.push_back(FrameAt(at));
  }
  for (std::size_t i = 1; i < timeline.size(); i += 5) frames.push_back(timeline[i].Frame);
  Viewer& viewer = Open();
  viewer.Apply({Kind::ToggleStudy});
  int named = 0;
  for (const std::uint64_t frame : frames) {
    SCOPED_TRACE(frame);
    viewer.Begin(static_cast<Time>(frame) * FramePeriod, true);
    Settle();
    ASSERT_EQ(Shown(), frame);
    const std::vector<std::string>& study = viewer.ShownOverlay().Study;
    ASSERT_GE(study.size(), 4u);
    if (study[2] == "waiting on no position test") continue;
    const auto next = std::find_if(timeline.begin(), timeline.end(),
                                   [&](const Line& line) { return line.Frame >= frame; });
    ASSERT_NE(next, timeline.end());
    EXPECT_EQ(study[2], "waiting on " + next->Test);
    EXPECT_EQ(study[3], "in " + next->Place);
    ++named;
  }
  EXPECT_GT(named, static_cast<int>(frames.size()) / 2);
}

TEST_F(Watching, AScreenshotIsTheFramesFileOfItsFrame) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  TempFolder folder;
  const Time at = processes_->EndTime() - Second;
  Viewer& viewer = Open();
  viewer.Begin(at, true);
  Settle();
  const std::string name = platform::FrameFileName(Shown());
  const fs::path here = fs::current_path();
  fs::current_path(folder.Path());
  testing::internal::CaptureStdout();
  viewer.Apply({Kind::Screenshot});
  const std::string said = testing::internal::GetCapturedStdout();
  fs::current_path(here);
  EXPECT_EQ(said, "Frame " + std::to_string(Shown()) + " saved as " + name + "\n");
  ASSERT_TRUE(folder.Has(name));

  fs::copy_file(extractor, folder / "KOLVEN.MOD");
  const RunResult r =
      RunIntro(folder.Path(), {"--yes", "--frames", "frames", "--from", FormatTime(at)}, "");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(ReadFile(folder / name), ReadFile(folder / "frames" / name));
}

TEST_F(Watching, AScreenshotThatCannotBeSavedSaysWhy) {
  TempFolder folder;
  Viewer& viewer = Open();
  viewer.Begin(40 * Second, true);
  Settle();
  // A folder in the way of the file.
  fs::create_directory(folder / platform::FrameFileName(Shown()));
  const fs::path here = fs::current_path();
  fs::current_path(folder.Path());
  testing::internal::CaptureStderr();
  viewer.Apply({Kind::Screenshot});
  const std::string said = testing::internal::GetCapturedStderr();
  fs::current_path(here);
  Settle();
  ASSERT_EQ(said.rfind("intro: ", 0), 0u) << said;
  const std::vector<std::string>& message = viewer.ShownOverlay().Message;
  ASSERT_EQ(message.size(), 1u);
  EXPECT_EQ(message[0], "Not saved: " + said.substr(7, said.size() - 8));
}

}  // namespace
