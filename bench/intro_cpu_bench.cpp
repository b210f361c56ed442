// What intro itself costs while it plays the whole show in its window on the real clock,
// without sound: the CPU time of every process of its tree (the window's, the stream it
// plays, the scout and its checkpoints) over wall time, for the whole show and per scene.
//
// intro is started as a user starts it, in a folder of its own with KOLVEN.MOD beside it,
// and its processes are read from /proc ten times a second. This benchmark is their
// subreaper, so a process whose parent has gone stays counted. The scenes are timed from
// the moment intro prints its "Loading module..." line, which comes a few tens of
// milliseconds before the music starts.
//
// Run it under an X server without a GPU, as the machines without a GPU driver have it:
//   xvfb-run -s "-screen 0 1280x1024x24" build/bench/intro_cpu_bench
// Each configuration plays the whole show (about 145 s). Besides the whole tree it gives
// the share of each kind of process: the window's, the scout with its checkpoints, the stream.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_bench.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct ProcessTimes {
  pid_t Parent = 0;
  double Seconds = 0;  // user and system time of the process itself, not of its children
};

// Every process on the machine, by pid and start time (so that a reused pid is another).
std::map<std::pair<pid_t, unsigned long long>, ProcessTimes> ReadProcesses() {
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::map<std::pair<pid_t, unsigned long long>, ProcessTimes> all;
  DIR* proc = opendir("/proc");
  if (!proc) return all;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(file, line)) continue;
    const auto close = line.rfind(')');  // the command's name may hold spaces
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    ProcessTimes times;
    unsigned long long skip = 0, user = 0, system = 0, start = 0;
    fields >> state >> times.Parent;
    for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp ... cmajflt
    fields >> user >> system;
    for (int i = 0; i < 6; ++i) fields >> skip;  // cutime ... num_threads, itrealvalue
    fields >> start;
    times.Seconds = static_cast<double>(user + system) / ticks;
    all[{pid, start}] = times;
  }
  closedir(proc);
  return all;
}

// What each process of intro's tree does, by how far below this benchmark it is: intro
// itself is the window's process; its children are the scout (and, before the show,
// KOLVEN.MOD and the GPU search); the scout's children are the checkpoints; a checkpoint's
// child is the stream the window plays.
enum Role { WindowRole, ScoutRole, StreamRole, Roles };
inline constexpr const char* RoleNames[] = {"window", "scout", "stream"};

Role RoleAtDepth(int depth) {
  return depth <= 1 ? WindowRole : depth <= 3 ? ScoutRole : StreamRole;
}

struct CpuTimes {
  double Total = 0;
  double ByRole[Roles] = {};
};

// Follows the processes under this one and keeps the last CPU time seen of each, so the
// ones that have ended still count.
class TreeClock {
 public:
  CpuTimes Sample() {
    const auto all = ReadProcesses();
    std::map<pid_t, int> depth;
    depth[getpid()] = 0;
    // Parents come before their children in pid order only mostly: repeat until stable.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [key, times] : all) {
        const auto parent = depth.find(times.Parent);
        if (!depth.count(key.first) && parent != depth.end()) {
          depth[key.first] = parent->second + 1;
          grew = true;
        }
      }
    }
    for (const auto& [key, times] : all) {
      const auto found = depth.find(key.first);
      if (key.first != getpid() && found != depth.end()) {
        seen_[key] = {times.Seconds, RoleAtDepth(found->second)};
      }
    }
    CpuTimes total;
    for (const auto& [key, process] : seen_) {
      total.Total += process.Seconds;
      total.ByRole[process.Kind] += process.Seconds;
    }
    return total;
  }

 private:
  struct Seen {
    double Seconds;
    Role Kind;
  };
  std::map<std::pair<pid_t, unsigned long long>, Seen> seen_;
};

struct Sample {
  Clock::time_point Wall;
  CpuTimes Cpu;
};

// The CPU time at a moment, between the samples either side of it: of the whole tree, or
// of the processes of one role.
double CpuAt(const std::vector<Sample>& samples, Clock::time_point at, int role = -1) {
  const auto cpu = [role](const Sample& sample) {
    return role < 0 ? sample.Cpu.Total : sample.Cpu.ByRole[role];
  };
  if (samples.empty()) return 0;
  if (at <= samples.front().Wall) return cpu(samples.front());
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i].Wall >= at) {
      const double span =
          std::chrono::duration<double>(samples[i].Wall - samples[i - 1].Wall).count();
      const double into = std::chrono::duration<double>(at - samples[i - 1].Wall).count();
      const double share = span > 0 ? into / span : 1;
      return cpu(samples[i - 1]) + share * (cpu(samples[i]) - cpu(samples[i - 1]));
    }
  }
  return cpu(samples.back());
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// One of the renderers of bench/window_bench.h, by range(0).
void BM_IntroWholeShow(benchmark::State& state) {
  const fs::path intro = INTRO_OUTPUT_DIR "/intro";
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(intro) || !fs::exists(extractor)) {
    state.SkipWithError("intro and KOLVEN.MOD are not built");
    return;
  }
  if (!UseWindowRenderer(state)) return;
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  for (auto _ : state) {
    char name[] = "/tmp/intro-cpu-XXXXXX";
    if (!mkdtemp(name)) {
      state.SkipWithError("no temporary folder");
      return;
    }
    const fs::path folder(name);
    fs::copy_file(extractor, folder / "KOLVEN.MOD");
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      const int nowhere = open("/dev/null", O_WRONLY);
      dup2(nowhere, STDERR_FILENO);
      execl(intro.c_str(), "intro", "--yes", "--nosound", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);

    TreeClock tree;
    std::vector<Sample> samples;
    std::string printed;
    std::optional<Clock::time_point> playing;
    bool outputOpen = true;
    int status = 0;
    for (;;) {
      // Read what intro prints while waiting out the sampling period.
      pollfd wait{out[0], POLLIN, 0};
      const auto next = Clock::now() + std::chrono::milliseconds(100);
      while (outputOpen && Clock::now() < next) {
        const int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
        if (poll(&wait, 1, std::max(ms, 0)) <= 0) break;
        char buffer[4096];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
          outputOpen = false;
          break;
        }
        printed.append(buffer, static_cast<std::size_t>(got));
        if (!playing && printed.find("Loading module") != std::string::npos) playing = Clock::now();
      }
      if (!outputOpen) std::this_thread::sleep_until(next);
      samples.push_back({Clock::now(), tree.Sample()});
      // Reap every process that has come to this subreaper; note when intro has gone.
      bool introGone = false;
      for (pid_t reaped; (reaped = waitpid(-1, &status, WNOHANG)) > 0;) {
        if (reaped == pid) introGone = true;
      }
      if (introGone) break;
    }
    close(out[0]);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!playing || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("intro did not play the show through");
      return;
    }

    const Clock::time_point end = samples.back().Wall;
    const double wall = Seconds(end - *playing);
    state.SetIterationTime(wall);
    state.counters["cpu_over_wall"] = (CpuAt(samples, end) - CpuAt(samples, *playing)) / wall;
    for (int role = 0; role < Roles; ++role) {
      state.counters[RoleNames[role]] =
          (CpuAt(samples, end, role) - CpuAt(samples, *playing, role)) / wall;
    }
    // Retrace `frame` of the show, 70 a second from the music's start.
    const auto atFrame = [&](std::uint64_t frame) {
      return *playing + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(frame) / 70));
    };
    for (int s = 0; s < Scenes; ++s) {
      const auto from = atFrame(SceneStarts[s]);
      const auto to = s + 1 < Scenes ? atFrame(SceneStarts[s + 1]) : end;
      state.counters[std::string("scene_") + SceneNames[s]] =
          (CpuAt(samples, to) - CpuAt(samples, from)) / Seconds(to - from);
    }
  }
}

}  // namespace

BENCHMARK(BM_IntroWholeShow)
    ->Apply(WindowRenderers)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
