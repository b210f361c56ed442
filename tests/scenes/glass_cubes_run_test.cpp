// The whole glass-cube scene on the virtual clock with the show's module: what every frame
// shows outside the glass, the shades inside it, and the frames at which the phases begin
// and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/sound.h"
#include "scenes/glass_cubes.h"
#include "scenes/scenes.h"
#include "sync/position.h"
#include "tests/scenes/glass_fixture.h"
#include "tests/scenes/glass_watch.h"
#include "tests/support/harness.h"

namespace {

using namespace glass_watch;

class GlassCubesScene : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  }
};

TEST_F(GlassCubesScene, KeepsThePictureOutsideTheGlassAndEndsItsPhasesOnTheMusic) {
  SceneRun run;
  WatchScene(run);
  BuildGlassFixture();
  ResetGlassState();
  StartShowMusic();
  RunGlassCubes();
  // By the end the cubes have flown off the screen.
  EXPECT_EQ(std::count(std::begin(CrossingCount), std::end(CrossingCount), 0), 200);
  Finish(run);
  EXPECT_TRUE(run.Faults.empty()) << run.Faults.front();
  ASSERT_FALSE(run.Frames.empty());
  const std::vector<PhaseSpan> spans = CheckPhases(run);
  // The scene waits for position 3; its first frame is shown at the retrace after that.
  EXPECT_EQ(spans[1].Start.Order, 2);
  EXPECT_GT(spans[3].Count, 0);
  EXPECT_GT(spans[7].Count, 0);
  EXPECT_GT(spans[8].Count, 0);
  Report("glass cubes with the show's module", spans, run);
}

// Started late, in position 5 past row 16: phase 1 begins at once and phase 3 has no frame.
TEST_F(GlassCubesScene, StartedLateSkipsWhatHasPassed) {
  SceneRun run;
  WatchScene(run);
  BuildGlassFixture();
  ResetGlassState();
  StartShowMusic();
  RunMusicUntil(5, 17);
  const std::uint64_t start = platform::FrameNumber();
  RunGlassCubes();
  Finish(run);
  EXPECT_TRUE(run.Faults.empty()) << run.Faults.front();
  ASSERT_FALSE(run.Frames.empty());
  EXPECT_LE(run.Frames.front().Number, start + 2);
  const std::vector<PhaseSpan> spans = CheckPhases(run);
  EXPECT_EQ(spans[3].Count, 0);
  Report("glass cubes started at position 5, row 17", spans, run);
}

}  // namespace
