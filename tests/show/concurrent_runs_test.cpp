// INTROs run at once in one folder share its module file: they take turns, so every one
// plays the whole show, and none leaves the file behind.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <csignal>
#include <iterator>
#include <memory>
#include <thread>

#include "show/credits.h"
#include "tests/show/intro_process.h"

namespace {

using namespace intro_test;

const std::string Waiting = "intro: waiting for another INTRO in this folder to finish...\n";

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string HashLine(const std::string& out) {
  const std::size_t at = out.find("frame hash: ");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// Twenty rounds of two runs at once and one of ten, each round in one folder; the rounds go
// in five folders side by side (four rounds each, one after another) and one for the ten.
// The ten play the whole show, the last of them waiting long enough to say so; a round of
// two plays the show's first ten seconds, so that the twenty rounds meet at the folder as
// often in a fraction of the time.
TEST(ConcurrentRuns, RunsInOneFolderTakeTurnsAndEachPlaysItsShow) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  struct Group {
    int AtOnce = 0, Rounds = 0;
    std::vector<std::string> Args;
    std::string Hash;  // of the same run alone
    TempFolder Folder;
    std::vector<RunResult> Results;  // round by round
  };
  std::vector<std::unique_ptr<Group>> groups;
  for (int i = 0; i < 6; ++i) {
    auto& group = *groups.emplace_back(std::make_unique<Group>());
    group.AtOnce = i < 5 ? 2 : 10;
    group.Rounds = i < 5 ? 4 : 1;
    group.Args = {"--yes", "--headless", "--hash"};
    if (i < 5) group.Args.insert(group.Args.end(), {"--length", "10"});
  }
  for (const auto* ofShow : {groups.front().get(), groups.back().get()}) {
    TempFolder folder;
    fs::copy_file(extractor, folder / "KOLVEN.MOD");
    const RunResult alone = RunIntro(folder.Path(), ofShow->Args);
    ASSERT_EQ(alone.ExitCode, 0) << alone.Err;
    ASSERT_NE(HashLine(alone.Out), "");
    for (auto& group : groups) {
      if (group->Args == ofShow->Args) group->Hash = HashLine(alone.Out);
    }
  }
  ASSERT_NE(groups.front()->Hash, groups.back()->Hash);
  // Every folder's KOLVEN.MOD is written before any run starts: a run started meanwhile
  // would hold the file being written open, and the folder's runs could not start it.
  for (auto& group : groups) fs::copy_file(extractor, group->Folder / "KOLVEN.MOD");
  std::vector<std::thread> folders;
  for (auto& group : groups) {
    folders.emplace_back([&g = *group] {
      for (int round = 0; round < g.Rounds; ++round) {
        std::vector<RunResult> results(static_cast<std::size_t>(g.AtOnce));
        std::vector<std::thread> runs;
        for (auto& result : results) {
          runs.emplace_back([&] { result = RunIntro(g.Folder.Path(), g.Args); });
        }
        for (auto& run : runs) run.join();
        g.Results.insert(g.Results.end(), results.begin(), results.end());
      }
    });
  }
  for (auto& folder : folders) folder.join();
  for (const auto& group : groups) {
    SCOPED_TRACE(std::to_string(group->AtOnce) + " at once");
    EXPECT_EQ(group->Results.size(), static_cast<std::size_t>(group->AtOnce * group->Rounds));
    for (const RunResult& r : group->Results) {
      EXPECT_FALSE(r.TimedOut);
      EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
      EXPECT_EQ(HashLine(r.Out), group->Hash);
      // A run that waited long says so, and nothing else.
      EXPECT_TRUE(r.Err.empty() || r.Err == Waiting) << r.Err;
    }
    EXPECT_FALSE(group->Folder.Has("KOLVEN.$$$"));
  }
}

}  // namespace

namespace {

// A run that finds the folder held waits, and says so after a second. Ended by a signal
// meanwhile, it leaves the module file of the run it waited for alone; let in, it plays.
TEST(ConcurrentRuns, ARunWaitsForTheFolderAndTouchesNothingMeanwhile) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  const struct {
    const char* Name;
    int Signal;  // sent while it waits; 0: the folder is let go instead
  } cases[] = {{"ended while it waits", SIGTERM}, {"let in", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    fs::copy_file(extractor, folder / "KOLVEN.MOD");
    folder.Write("KOLVEN.$$$", "the other run's module");
    // The other run: this test, holding the folder.
    int held = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    RunSpec spec;
    spec.Args = {"--yes", "--headless"};
    spec.SignalWhen = Waiting;
    spec.SignalToSend = c.Signal;
    if (c.Signal == 0) {
      spec.BeforeSignal = [&](pid_t) {
        EXPECT_EQ(Contents(folder / "KOLVEN.$$$"), "the other run's module");
        close(held);
        held = -1;
      };
    }
    spec.Timeout = std::chrono::seconds(30);
    const RunResult r = RunIntro(folder.Path(), spec);
    if (held >= 0) close(held);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Err, Waiting);
    if (c.Signal != 0) {
      EXPECT_EQ(r.Signal, c.Signal);
      EXPECT_EQ(r.Out.find("Initializing"), std::string::npos) << r.Out;
      EXPECT_EQ(Contents(folder / "KOLVEN.$$$"), "the other run's module");
    } else {
      EXPECT_EQ(r.ExitCode, 0);
      EXPECT_NE(r.Out.find(CreditsText()), std::string::npos);
      EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
    }
  }
}

}  // namespace
