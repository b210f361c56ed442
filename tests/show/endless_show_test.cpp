// A show without end (its song starts again before the show is over): seeking in it must
// not make processes without end. Its own program, so that the scout is forked from a
// process in which no scene has run.
#include <gtest/gtest.h>

#include "platform/show_process.h"
#include "show/credits.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

using platform::Time;

constexpr Time Second = platform::TimeUnitsPerSecond;

namespace {

// A song that starts again before the show is over gives a show without end: its scout
// stops ScoutLead ahead of where it was let go, with at most one checkpoint per spacing,
// instead of making processes without end; and it still lets itself be stopped.
TEST(SeekingAShowWithoutEnd, TheScoutStaysWithinItsLead) {
  TestModule oneOrder;
  oneOrder.Orders = {0};
  const std::string path = WriteTestModule(oneOrder);
  BootVirtualMachine();
  platform::GusLoadModule(path);
  ASSERT_TRUE(platform::ModuleLoaded);
  platform::GusStartPlay();
  platform::ShowProcesses processes;
  ASSERT_TRUE(processes.Start(RunShowToTheLastRow));
  // Takes in reports until none comes for half a second: the scout is holding.
  const auto runOut = [&] {
    for (;;) {
      const auto reports = [&] {
        return processes.Scenes().size() + processes.Rows().size() + processes.CheckpointCount();
      };
      const std::size_t seen = reports();
      processes.Update(500);
      if (reports() == seen) return;
    }
  };
  runOut();
  EXPECT_FALSE(processes.Ended());
  EXPECT_LE(processes.Progress(), platform::ScoutLead);
  EXPECT_GT(processes.Progress(), platform::ScoutLead - Second);
  EXPECT_EQ(processes.CheckpointCount(),
            static_cast<std::size_t>(platform::ScoutLead / platform::CheckpointSpacing + 1));
  processes.LetScoutReach(100 * Second);
  runOut();
  EXPECT_GT(processes.Progress(), platform::ScoutLead + 99 * Second);
  EXPECT_LE(processes.Progress(), platform::ScoutLead + 100 * Second);
  processes.Stop();
}

}  // namespace
