// INTRO as a process under signals that end it at once, a closed standard output, and a
// signal while the child program runs: the module file never stays behind, no child is
// left running.
#include <gtest/gtest.h>

#include <csignal>

#include "show/credits.h"
#include "tests/show/intro_process.h"
#include "tests/support/test_module.h"

namespace {

using namespace intro_test;

// A folder whose KOLVEN.MOD is a script that writes a small module as KOLVEN.$$$ and then
// does `then`.
void StandInExtractor(const TempFolder& folder, const std::string& then = "") {
  TestModule oneOrder;
  oneOrder.Orders = {0};
  const std::vector<std::uint8_t> module = BuildTestModule(oneOrder);
  folder.Write("module", std::string(module.begin(), module.end()));
  folder.WriteScript("KOLVEN.MOD", "cp module 'KOLVEN.$$$'\n" + then);
}

// Whether the process is gone (a zombie that nobody has reaped yet counts as gone).
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string skip, state;
  stat >> skip >> skip >> state;
  return state == "Z";
}

pid_t PidIn(const TempFolder& folder, const std::string& name) {
  std::ifstream in(folder / name);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// SIGQUIT ends the show at once, as it would without a handler; the module file goes first
// all the same. (The second signal of a kind takes the same way; see the platform's test.)
TEST(Signals, QuitEndsTheShowAtOnceButRemovesTheModuleFileFirst) {
  TempFolder folder;
  StandInExtractor(folder);
  RunSpec spec;
  spec.Args = {"--nosound", "--yes"};  // the real clock: the show is in its first scene
  spec.SignalWhen = "Loading module";
  spec.SignalDelay = std::chrono::milliseconds(300);
  spec.SignalToSend = SIGQUIT;
  spec.Timeout = std::chrono::seconds(30);
  const RunResult r = RunIntro(folder.Path(), spec);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.Signal, SIGQUIT);
  EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
}

// Standard output closed by its reader: before the show (the child has just written the
// module file) and at the credits after a headless show. Exit code 141, no message, and
// no module file left.
TEST(Signals, AClosedStandardOutputEndsTheProgramWith141) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  struct Case {
    const char* When;
    // A stand-in child's script, or null for the real KOLVEN.MOD.
    const char* StandIn;
    const char* CloseWhen;
    int TimeoutSeconds;
    bool Hash = false;
  };
  const Case cases[] = {
      // The child writes to the shared output until it finds it closed, so INTRO's next
      // line certainly comes after the close.
      {"before the show", "while echo .; do sleep 0.05; done", ".\n", 30},
      {"at the credits", nullptr, "Loading module", 60},
      {"at the credits and the hash line", nullptr, "Loading module", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.When);
    TempFolder folder;
    if (c.StandIn) {
      StandInExtractor(folder, c.StandIn);
    } else {
      fs::copy_file(extractor, folder / "KOLVEN.MOD");
    }
    RunSpec spec;
    spec.Args = {"--headless", "--yes"};
    if (c.Hash) spec.Args.push_back("--hash");
    spec.CloseOutputWhen = c.CloseWhen;
    spec.Timeout = std::chrono::seconds(c.TimeoutSeconds);
    const RunResult r = RunIntro(folder.Path(), spec);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.ExitCode, 141);
    EXPECT_EQ(r.Err, "");
    EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
  }
}

// A signal while KOLVEN.MOD runs reaches the child; INTRO waits for it, removes what it
// wrote and ends by the signal. A child that ignores the signal is killed by the second;
// what the child started and left behind goes with it, and is waited for too.
TEST(Signals, WhileTheChildRunsItEndsTooAndIsWaitedFor) {
  const struct {
    const char* Name;
    std::string Script;
    int Count;
  } cases[] = {
      {"sleeping child", "echo $$ > child.pid; echo started; exec sleep 30", 1},
      {"child that ignores the signal",
       "trap '' TERM; sleep 30 & echo $! > child.pid; echo started; wait; sleep 30", 2},
      {"what the child started, ignoring the signal",
       "(trap '' TERM; exec sleep 30) & echo $! > child.pid; echo started; wait", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    StandInExtractor(folder, c.Script);
    RunSpec spec;
    spec.Args = {"--headless", "--yes"};
    spec.SignalWhen = "started";
    spec.SignalDelay = std::chrono::milliseconds(100);
    spec.SignalToSend = SIGTERM;
    spec.SignalCount = c.Count;
    spec.SignalGap = std::chrono::milliseconds(200);  // two signals, not one merged
    spec.Timeout = std::chrono::seconds(20);
    const RunResult r = RunIntro(folder.Path(), spec);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Signal, SIGTERM);
    EXPECT_EQ(r.Out.find("Initializing"), std::string::npos) << r.Out;
    EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
    const pid_t child = PidIn(folder, "child.pid");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(Gone(child)) << child;
  }
}

}  // namespace

// A show process stopped by SIGSTOP, at each role, holds up neither ending: SIGTERM ends
// the show in order within a moment, a second SIGTERM ends it at once; either way no show
// process is left, the stopped one included.
enum class Role { Scout, Checkpoint, Stream };
struct StoppedCase {
  const char* Name;
  Role Stopped;
  int Terms;
};

class AStoppedShowProcess : public ::testing::TestWithParam<StoppedCase> {};

INSTANTIATE_TEST_SUITE_P(
    Signals, AStoppedShowProcess,
    ::testing::Values(StoppedCase{"TheScout", Role::Scout, 1},
                      StoppedCase{"ACheckpoint", Role::Checkpoint, 1},
                      StoppedCase{"TheStream", Role::Stream, 1},
                      StoppedCase{"ACheckpointThenTwoSignals", Role::Checkpoint, 2}),
    [](const ::testing::TestParamInfo<StoppedCase>& test) { return std::string(test.param.Name); });

TEST_P(AStoppedShowProcess, HoldsUpNoEnding) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  const StoppedCase& c = GetParam();
  TempFolder folder;
  fs::copy_file(extractor, folder / "KOLVEN.MOD");
  std::vector<pid_t> tree;
  RunSpec spec;
  spec.Args = {"--nosound", "--yes"};  // the window, in real time
  spec.SignalWhen = "Loading module";
  spec.SignalDelay = std::chrono::milliseconds(500);
  spec.BeforeSignal = [&](pid_t intro) {
    // The scout is the child with children: the checkpoints; the stream is the child of
    // the first.
    pid_t scout = 0;
    for (const pid_t child : ChildrenOf(intro)) {
      if (!ChildrenOf(child).empty()) scout = child;
    }
    ASSERT_GT(scout, 0);
    tree.push_back(scout);
    pid_t stopped = scout;
    for (const pid_t checkpoint : ChildrenOf(scout)) {
      tree.push_back(checkpoint);
      for (const pid_t stream : ChildrenOf(checkpoint)) {
        tree.push_back(stream);
        if (c.Stopped == Role::Stream) stopped = stream;
      }
      if (c.Stopped == Role::Checkpoint) stopped = checkpoint;
    }
    ASSERT_NE(stopped == scout, c.Stopped != Role::Scout);
    kill(stopped, SIGSTOP);
  };
  spec.SignalToSend = SIGTERM;
  spec.SignalCount = c.Terms;
  spec.SignalGap = std::chrono::milliseconds(200);
  spec.Timeout = std::chrono::seconds(20);
  const RunResult r = RunIntro(folder.Path(), spec);
  EXPECT_FALSE(r.TimedOut);
  if (c.Terms == 1) {
    EXPECT_EQ(r.ExitCode, 143);
    EXPECT_NE(r.Out.find(CreditsText()), std::string::npos);
  } else {
    EXPECT_EQ(r.Signal, SIGTERM);
  }
  EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
  ASSERT_GE(tree.size(), 3u);
  for (const pid_t pid : tree) EXPECT_TRUE(ProcessGone(pid)) << pid;
}
