// A very long show: seeking in it must not make processes without end. Its own program, so
// that the scout is forked from a process in which no scene has run.
#include <gtest/gtest.h>

#include "platform/show_process.h"
#include "show/credits.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

using platform::Time;

constexpr Time Second = platform::TimeUnitsPerSecond;

namespace {

// A song of patterns that last 155 s each (speed 31 at tempo 32) gives a show of hours: its
// scout stops ScoutLead ahead of where it was let go, with one checkpoint per spacing, and
// still lets itself be stopped.
TEST(SeekingALongShow, TheScoutStaysWithinItsLead) {
  TestModule slow;
  slow.Orders = std::vector<std::uint8_t>(40, 0);
  slow.Cells = {{0, 0, 6, 0xF, 31}, {0, 0, 7, 0xF, 32}};
  const std::string path = WriteTestModule(slow);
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
