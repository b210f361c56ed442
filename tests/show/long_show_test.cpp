// A very long show: seeking in it must not make processes without end. Its own program, so
// that the scout is forked from a process in which no scene has run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "processes/show_process.h"
#include "show/credits.h"
#include "show/viewer.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

using platform::Time;

constexpr Time Second = platform::TimeUnitsPerSecond;

namespace {

// A song of 40 patterns that last 155 s each (speed 31 at tempo 32), playing, and the
// processes of its show started.
void StartLongShow(platform::ShowProcesses& processes) {
  TestModule slow;
  slow.Orders = std::vector<std::uint8_t>(40, 0);
  slow.Cells = {{0, 0, 6, 0xF, 31}, {0, 0, 7, 0xF, 32}};
  const std::string path = WriteTestModule(slow);
  BootVirtualMachine();
  platform::GusLoadModule(path);
  ASSERT_TRUE(platform::ModuleLoaded);
  platform::GusStartPlay();
  ASSERT_TRUE(processes.Start(RunShowToTheLastRow));
}

// A song of patterns that last 155 s each (speed 31 at tempo 32) gives a show of hours: its
// scout stops ScoutLead ahead of where it was let go, with one checkpoint per spacing, and
// still lets itself be stopped.
TEST(SeekingALongShow, TheScoutStaysWithinItsLead) {
  platform::ShowProcesses processes;
  StartLongShow(processes);
  if (HasFatalFailure()) return;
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

// A music position further on than the scout's lead is still found: the scout is let on
// as it looks. Order 3 begins at 3 x 155 s.
TEST(SeekingALongShow, APositionPastTheScoutsLeadIsFound) {
  platform::ShowProcesses processes;
  StartLongShow(processes);
  if (HasFatalFailure()) return;
  // Should the point never be found, the search is asked to end rather than hang the suite.
  std::mutex mutex;
  std::condition_variable found;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!found.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
      platform::RequestAbort(1);
    }
  });
  const platform::ShowPoint order4{platform::ShowPoint::Kind::Position, 0, 4, 0};
  const Time at = FindShowPoint(processes, order4);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  found.notify_one();
  watchdog.join();
  EXPECT_GT(at, platform::ScoutLead);
  EXPECT_NEAR(static_cast<double>(at) / Second, 3 * 155.0, 2.0);
  processes.Stop();
}

}  // namespace
