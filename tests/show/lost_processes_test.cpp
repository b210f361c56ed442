// The viewer when the show's processes die under it: a killed stream is made anew from
// its checkpoint, a killed checkpoint is passed over for an earlier one, a killed scout
// leaves the show playing and seekable from the checkpoints it laid; only when nothing is
// left to go on from does the show fail. The ending leaves none of the processes behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "show/credits.h"
#include "show/viewer.h"
#include "tests/show/intro_process.h"
#include "tests/support/harness.h"

namespace {

using platform::FramePeriod;
using platform::Time;
using Kind = platform::ViewerCommand::Kind;
using namespace intro_test;

constexpr Time Second = platform::TimeUnitsPerSecond;

Time FakeNow = 0;
Time FakeClock() {
  return FakeNow;
}

class NoWindow final : public platform::FrameSink {
 public:
  void ShowFrame(std::uint64_t, const std::uint8_t*, const std::uint8_t*) override {}
};

// Kills `pid` and waits (a little) until it has gone.
void KillAndWait(pid_t pid) {
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ProcessGone(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ProcessGone(pid)) << pid;
}

class LostProcesses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BootVirtualMachine();
    StartShowMusic();
    // Where the show ends, as a scout left alone finds it.
    platform::ShowProcesses whole;
    ASSERT_TRUE(whole.Start(RunShowToTheLastRow));
    while (!whole.Ended()) whole.Update(1000);
    End = whole.EndTime();
  }

  // Turns until the viewer shows the frame due (or is over), on a clock that stands still.
  static void Settle(Viewer& viewer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline && !viewer.Over()) {
      viewer.Turn(2);
      const Time now = viewer.ShowTime();
      if (!viewer.Seeking() && viewer.Displayed() &&
          viewer.Displayed()->Number == static_cast<std::uint64_t>(now / FramePeriod)) {
        return;
      }
    }
  }
  static std::uint64_t Shown(const Viewer& viewer) {
    return viewer.Displayed() ? viewer.Displayed()->Number : 0;
  }
  static std::uint64_t FrameAt(Time at) { return static_cast<std::uint64_t>(at / FramePeriod); }

  static Time End;
};

Time LostProcesses::End = 0;

TEST_F(LostProcesses, TheShowGoesOnFromWhatIsLeft) {
  enum Role : unsigned { Stream = 1, CheckpointAhead = 2, Scout = 4, EveryCheckpoint = 8 };
  struct Case {
    const char* Name;
    unsigned Kill;
    int SeekSeconds;  // a seek after the kill, 0 for none
    Time Then;        // the moment on display one second later; -1: the show failed
  };
  // The viewer watches from 58 s, a stream of the checkpoint at 55 s. The scout has got past
  // 65 s and not much further: it runs on only as far as its socket holds what it tells.
  const Case cases[] = {
      {"the stream", Stream, 0, 59 * Second},
      {"the checkpoint ahead, then a seek onto it", CheckpointAhead, 3, 62 * Second},
      {"the scout, then a seek past where it got", Scout, 60, 119 * Second},
      {"the scout and every checkpoint, then a seek: it plays on", Scout | EveryCheckpoint, 60,
       59 * Second},
      {"the stream, the scout and every checkpoint", Stream | Scout | EveryCheckpoint, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeNow = 0;
    platform::ShowProcesses processes;
    ASSERT_TRUE(processes.Start(RunShowToTheLastRow));
    while (!processes.Covers(65 * Second)) processes.Update(1000);
    const pid_t scout = processes.ScoutPid();
    std::set<pid_t> all = {scout};
    NoWindow window;
    {
      Viewer viewer(processes, window, nullptr, FakeClock);
      viewer.Begin(58 * Second);
      Settle(viewer);
      ASSERT_EQ(Shown(viewer), FrameAt(58 * Second));
      const pid_t fromCheckpoint = processes.CheckpointPid(55 * Second);
      const std::vector<pid_t> streams = ChildrenOf(fromCheckpoint);
      ASSERT_EQ(streams.size(), 1u);
      all.insert(streams[0]);

      // The scout is held first, so that it lays no checkpoint after they are counted.
      kill(scout, SIGSTOP);
      const std::vector<pid_t> checkpoints = ChildrenOf(scout);
      all.insert(checkpoints.begin(), checkpoints.end());
      if (c.Kill & Stream) KillAndWait(streams[0]);
      if (c.Kill & CheckpointAhead) KillAndWait(processes.CheckpointPid(60 * Second));
      if (c.Kill & Scout) KillAndWait(scout);
      if (c.Kill & EveryCheckpoint) {
        for (const pid_t pid : checkpoints) KillAndWait(pid);
      }
      kill(scout, SIGCONT);
      Settle(viewer);
      if (c.SeekSeconds != 0) {
        viewer.Apply({Kind::Seek, c.SeekSeconds});
        Settle(viewer);
      }
      FakeNow += Second;
      Settle(viewer);
      if (c.Then < 0) {
        EXPECT_TRUE(viewer.Failed());
        EXPECT_TRUE(viewer.Over());
      } else {
        EXPECT_FALSE(viewer.Failed());
        EXPECT_FALSE(viewer.Over());
        EXPECT_EQ(Shown(viewer), FrameAt(c.Then));
      }
      if (c.Kill == Scout) {
        // Without the scout the end is found by the stream, and it is the show's own.
        viewer.Apply({Kind::Seek, static_cast<int>((End - viewer.ShowTime()) / Second) - 1});
        Settle(viewer);
        FakeNow += 2 * Second;
        Settle(viewer);
        EXPECT_TRUE(viewer.Over());
        EXPECT_TRUE(processes.Ended());
        EXPECT_TRUE(processes.EndedNormally());
        EXPECT_EQ(processes.EndTime(), End);
      }
    }
    processes.Stop();
    for (const pid_t pid : all) EXPECT_TRUE(ProcessGone(pid)) << pid;
  }
}

// A stopped checkpoint takes requests without serving them. Once they pile up, a seek there
// is served by the checkpoint before it, and never waits on the stopped one.
TEST_F(LostProcesses, AStoppedCheckpointIsPassedOverOnceItsRequestsPileUp) {
  platform::ShowProcesses processes;
  ASSERT_TRUE(processes.Start(RunShowToTheLastRow));
  while (!processes.Covers(65 * Second)) processes.Update(1000);
  const pid_t stopped = processes.CheckpointPid(60 * Second);
  ASSERT_GT(stopped, 0);
  kill(stopped, SIGSTOP);
  bool served = false;
  for (int i = 0; i < 20 && !served; ++i) {
    auto stream = processes.StreamFrom(61 * Second);
    ASSERT_NE(stream, nullptr);
    stream->SetHorizon(61 * Second + FramePeriod);
    platform::StreamEvent event;
    while (!served && stream->Receive(event, 100)) {
      served = event.What == platform::StreamEvent::Kind::Frame &&
               event.Frame->Number == FrameAt(61 * Second);
    }
  }
  EXPECT_TRUE(served);
  processes.Stop();
  EXPECT_TRUE(ProcessGone(stopped));
}

}  // namespace

namespace {

// INTRO watched in its window, when every show process is killed under it: it says so and
// ends in order, with the credits and exit code 1.
TEST(LostProcessesInIntro, WithNothingLeftTheShowEndsInOrderWithAnError) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  TempFolder folder;
  fs::copy_file(extractor, folder / "KOLVEN.MOD");
  RunSpec spec;
  spec.Args = {"--nosound", "--yes"};  // the window, in real time
  spec.SignalWhen = "Loading module";
  spec.SignalDelay = std::chrono::milliseconds(500);
  spec.BeforeSignal = [](pid_t intro) {
    for (const pid_t scout : ChildrenOf(intro)) {
      const std::vector<pid_t> checkpoints = ChildrenOf(scout);
      if (checkpoints.empty()) continue;
      kill(scout, SIGSTOP);
      std::vector<pid_t> streams;
      for (const pid_t checkpoint : ChildrenOf(scout)) {
        for (const pid_t stream : ChildrenOf(checkpoint)) streams.push_back(stream);
        KillAndWait(checkpoint);
      }
      KillAndWait(scout);
      // The stream last: by the time the viewer finds it lost, nothing is left.
      ASSERT_EQ(streams.size(), 1u);
      KillAndWait(streams[0]);
    }
  };
  spec.SignalToSend = 0;  // nothing more
  spec.Timeout = std::chrono::seconds(20);
  const RunResult r = RunIntro(folder.Path(), spec);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Out.find(CreditsText()), std::string::npos);
  EXPECT_NE(r.Err.find("intro: the show cannot go on: its processes have gone\n"),
            std::string::npos)
      << r.Err;
  EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
}

}  // namespace
