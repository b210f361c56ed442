// Runs the built intro as a process in a folder of its own, with piped input, and collects
// what it wrote and how it ended.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace intro_test {

namespace fs = std::filesystem;

struct RunResult {
  int ExitCode = -1;  // -1 when the process did not exit by itself
  int Signal = 0;     // the signal that ended it, if one did
  bool TimedOut = false;
  std::string Out, Err;
};

struct RunSpec {
  std::vector<std::string> Args;
  std::string Input;  // written to standard input, which is then closed
  // Environment changes: a value sets the variable, none removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> Env;
  std::chrono::milliseconds Timeout = std::chrono::seconds(120);
  // Once standard output (or error) holds this text, waits SignalDelay and sends
  // SignalToSend.
  std::string SignalWhen;
  std::chrono::milliseconds SignalDelay{0};
  int SignalToSend = 0;
  int SignalCount = 1;  // sent this many times, SignalGap apart
  std::chrono::milliseconds SignalGap{0};
  // Called with INTRO's process id just before the signal is sent.
  std::function<void(pid_t)> BeforeSignal;
  // Once standard output holds this text, its reading end is closed: INTRO's next write
  // finds no reader.
  std::string CloseOutputWhen;
  std::string Program;  // the copy of intro alone in its folder unless set
  // Standard descriptors (0, 1, 2) that INTRO starts with closed.
  std::vector<int> Closed;
};

inline std::vector<std::string> Environment(const RunSpec& spec) {
  std::vector<std::string> env;
  // No window or sound device of the machine running the tests is ever used.
  std::vector<std::pair<std::string, std::optional<std::string>>> changes = {
      {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"ULTRASND", std::nullopt}};
  changes.insert(changes.end(), spec.Env.begin(), spec.Env.end());
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& change : changes) changed |= change.first == name;
    if (!changed) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// Runs intro in `folder`: a copy of the built program alone in a folder of its own, so that
// it finds KOLVEN.MOD only where the test puts it.
inline RunResult RunIntro(const fs::path& folder, const RunSpec& spec) {
  using Clock = std::chrono::steady_clock;
  signal(SIGPIPE, SIG_IGN);
  const std::string program = spec.Program.empty() ? INTRO_ALONE_PROGRAM : spec.Program;
  if (!fs::exists(program)) ADD_FAILURE() << program << " is not built";
  std::vector<std::string> args = {program};
  args.insert(args.end(), spec.Args.begin(), spec.Args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = Environment(spec);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = folder.string();

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const int fd : spec.Closed) close(fd);
    // A signal that dumps core leaves no core file behind.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult result;
  std::size_t written = 0;
  int inFd = in[1];
  if (spec.Input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = out[0], errFd = err[0];
  const auto deadline = Clock::now() + spec.Timeout;
  std::optional<Clock::time_point> signalAt;
  bool signalled = false;
  while (outFd >= 0 || errFd >= 0) {
    const auto now = Clock::now();
    if (now >= deadline) {
      kill(child, SIGKILL);
      result.TimedOut = true;
      break;
    }
    if (!signalled && signalAt && now >= *signalAt) {
      if (spec.BeforeSignal) spec.BeforeSignal(child);
      for (int i = 0; i < spec.SignalCount; ++i) {
        if (i > 0) std::this_thread::sleep_for(spec.SignalGap);
        kill(child, spec.SignalToSend);
      }
      signalled = true;
    }
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (signalAt && !signalled) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*signalAt - now));
    }
    if (poll(fds, 3, static_cast<int>(std::max<long long>(wait.count(), 1))) < 0 &&
        errno != EINTR) {
      break;
    }
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        (i == 0 ? outFd : errFd) = -1;
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(inFd, spec.Input.data() + written, spec.Input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == spec.Input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    if (!spec.CloseOutputWhen.empty() && outFd >= 0 &&
        result.Out.find(spec.CloseOutputWhen) != std::string::npos) {
      close(outFd);
      outFd = -1;
    }
    if (!spec.SignalWhen.empty() && !signalAt &&
        (result.Out.find(spec.SignalWhen) != std::string::npos ||
         result.Err.find(spec.SignalWhen) != std::string::npos)) {
      signalAt = Clock::now() + spec.SignalDelay;
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

// What intro writes on standard error after its line about KOLVEN.MOD when it finds none:
// the folders looked in, the current one, the program's own and the install's beside it.
inline std::string NotFound(const fs::path& program = INTRO_ALONE_PROGRAM) {
  const fs::path bin = fs::canonical(program).parent_path();
  return "intro: KOLVEN.MOD was not found in the current folder, " + bin.string() + " or " +
         (bin.parent_path() / "libexec/intro").string() + "\n";
}

// A process's parent and process group, read from /proc; zeros once it has gone (a zombie
// counts as gone).
struct ProcessInfo {
  pid_t Parent = 0, Group = 0;
};

inline ProcessInfo InfoOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  // After the name in parentheses: the state, the parent, the process group.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') return {};
  ProcessInfo info;
  std::istringstream rest(line.substr(close + 3));
  rest >> info.Parent >> info.Group;
  return info;
}

inline bool ProcessGone(pid_t pid) {
  return InfoOf(pid).Parent == 0;
}

inline std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid > 0 && InfoOf(pid).Parent == parent) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline RunResult RunIntro(const fs::path& folder, std::vector<std::string> args,
                          std::string input = "", EnvChanges env = {}) {
  RunSpec spec;
  spec.Args = std::move(args);
  spec.Input = std::move(input);
  spec.Env = std::move(env);
  return RunIntro(folder, spec);
}

// A test with a folder of its own that holds KOLVEN.MOD, where intro runs; skipped while
// KOLVEN.MOD is not built.
class ShowFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
    if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
    fs::copy_file(extractor, folder_ / "KOLVEN.MOD");
  }
  RunResult Run(std::vector<std::string> args, std::string input = "") {
    return RunIntro(folder_.Path(), std::move(args), std::move(input));
  }
  TempFolder folder_;
};

// What INTRO writes before the answer is read.
inline const std::string Notice =
    "Synchronization is tight so make sure your PC is fast enough !\n"
    "\n"
    "This intro uses GusPlay by Sorvald.\n"
    "Timing *may* work even if you don't have a Gus !!! :-)\n"
    "Continue ?... (Y/N) ";

}  // namespace intro_test
