// The signal handlers in a process of their own: which signals end the program at once and
// which ask the show for an orderly end, and that the leftovers go first either way.
#include "machine/signals.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "machine/leftovers.h"
#include "machine/machine.h"
#include "tests/support/temp_folder.h"

namespace {

using intro_test::TempFolder;

constexpr int Orderly = 200;   // exit code of a body whose show was asked to end
constexpr int WentOn = 201;    // nothing asked for an end
constexpr int FileGone = 202;  // the orderly end found the leftover already removed

// Runs `act` in a forked process with the handlers installed (for the show when `show`)
// and a leftover remembered; returns the wait status.
int RunInChild(const std::string& leftover, bool show, const std::function<void()>& act) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    platform::InstallExitSignals();
    if (show) platform::InstallAbortSignals();
    platform::RememberLeftover(leftover.c_str());
    platform::Boot({});
    act();
    if (access(leftover.c_str(), F_OK) != 0) _exit(FileGone);
    try {
      platform::Idle();
    } catch (const platform::Abort& abort) {
      _exit(abort.ExitCode == 128 + SIGTERM || abort.ExitCode == 141 ? Orderly : abort.ExitCode);
    }
    _exit(platform::StandardOutputClosed() ? 1 : WentOn);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Makes standard output (or another descriptor) a pipe whose reader is gone, and writes.
void WriteToClosedPipe(int fd) {
  int ends[2];
  if (pipe(ends) != 0) _exit(3);
  close(ends[0]);
  dup2(ends[1], fd);
  const bool failed = write(fd, "x", 1) < 0 && errno == EPIPE;
  if (!failed) _exit(4);
}

TEST(SignalHandlers, EachEndsTheProgramAsItShouldAndTheLeftoversGoBeforeItDies) {
  const auto raiseTimes = [](int signal, int times) {
    return [=] {
      for (int i = 0; i < times; ++i) raise(signal);
    };
  };
  const struct {
    const char* Name;
    bool Show;
    std::function<void()> Act;
    int DiesBy;    // the signal that ends it, or 0
    int ExitCode;  // otherwise
  } cases[] = {
      {"SIGHUP before the show", false, raiseTimes(SIGHUP, 1), SIGHUP, 0},
      {"SIGTERM before the show", false, raiseTimes(SIGTERM, 1), SIGTERM, 0},
      {"SIGTERM in the show", true, raiseTimes(SIGTERM, 1), 0, Orderly},
      {"SIGTERM twice in the show", true, raiseTimes(SIGTERM, 2), SIGTERM, 0},
      {"SIGINT twice in the show", true, raiseTimes(SIGINT, 2), SIGINT, 0},
      {"SIGHUP twice in the show", true, raiseTimes(SIGHUP, 2), SIGHUP, 0},
      {"SIGQUIT in the show", true, raiseTimes(SIGQUIT, 1), SIGQUIT, 0},
      {"SIGUSR1 in the show", true, raiseTimes(SIGUSR1, 1), SIGUSR1, 0},
      {"SIGALRM before the show", false, raiseTimes(SIGALRM, 1), SIGALRM, 0},
      // A write past the file size limit fails instead.
      {"SIGXFSZ in the show", true, raiseTimes(SIGXFSZ, 1), 0, WentOn},
      {"closed output before the show", false, [] { WriteToClosedPipe(STDOUT_FILENO); }, 0, 141},
      {"closed output in the show", true, [] { WriteToClosedPipe(STDOUT_FILENO); }, 0, Orderly},
      // A closed pipe that is not standard output is the writer's business: EPIPE only.
      {"another closed pipe", true, [] { WriteToClosedPipe(100); }, 0, WentOn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    const std::string leftover = (folder / "leftover").string();
    folder.Write("leftover", "x");
    const int status = RunInChild(leftover, c.Show, c.Act);
    if (c.DiesBy != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.DiesBy);
      EXPECT_FALSE(folder.Has("leftover"));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.ExitCode);
      // An orderly end leaves the removal to the owners; an end at once removes it.
      EXPECT_EQ(folder.Has("leftover"), c.ExitCode != 141);
    }
  }
}

}  // namespace
