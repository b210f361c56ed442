// INTROs run at once in one folder share its module file: they take turns, so every one
// plays the whole show, and none leaves the file behind.
#include <gtest/gtest.h>

#include <thread>

#include "tests/show/intro_process.h"

namespace {

using namespace intro_test;

const std::string Waiting = "intro: waiting for another INTRO in this folder to finish...\n";

std::string HashLine(const std::string& out) {
  const std::size_t at = out.find("frame hash: ");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST(ConcurrentRuns, RunsInOneFolderTakeTurnsAndEachPlaysTheWholeShow) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  TempFolder folder;
  fs::copy_file(extractor, folder / "KOLVEN.MOD");
  const std::vector<std::string> args = {"--yes", "--headless", "--hash"};
  const RunResult alone = RunIntro(folder.Path(), args);
  ASSERT_EQ(alone.ExitCode, 0) << alone.Err;
  const std::string hash = HashLine(alone.Out);
  ASSERT_NE(hash, "");

  const auto runAtOnce = [&](int count) {
    SCOPED_TRACE(std::to_string(count) + " at once");
    std::vector<RunResult> results(static_cast<std::size_t>(count));
    std::vector<std::thread> runs;
    for (auto& result : results) {
      runs.emplace_back([&] { result = RunIntro(folder.Path(), args); });
    }
    for (auto& run : runs) run.join();
    for (const RunResult& r : results) {
      EXPECT_FALSE(r.TimedOut);
      EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
      EXPECT_EQ(HashLine(r.Out), hash);
      // A run that waited long says so, and nothing else.
      EXPECT_TRUE(r.Err.empty() || r.Err == Waiting) << r.Err;
    }
  };
  for (int i = 0; i < 20; ++i) runAtOnce(2);
  runAtOnce(10);
  EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
}

}  // namespace
