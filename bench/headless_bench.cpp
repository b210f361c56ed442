// The whole show headless, as the built program runs it: wall time, peak resident memory,
// and what --hash adds. The runs alternate (headless, --hash, headless, ...) so that a busy
// machine weighs on both alike, and each figure is the median of its runs.
//
// With INTRO_BENCH_BASELINE set to another build's intro (and its KOLVEN.MOD beside it), the
// runs alternate between that build and this one as well, and both are reported: a before
// and after on the same machine at the same moments.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double ShowSeconds = 10112 / 70.0;

struct Run {
  double Seconds = -1;  // negative: intro did not end with exit code 0
  double PeakMiB = 0;
};

// Runs `intro --yes <option>` in `folder`, which holds its KOLVEN.MOD.
Run RunIntro(const fs::path& intro, const fs::path& folder, const char* option) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl(intro.c_str(), intro.c_str(), "--yes", option, nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  const bool ok = child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  Run run;
  if (!ok) return run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Program {
  std::string Name;
  fs::path Intro;
  fs::path Folder;  // a fresh folder with its KOLVEN.MOD
  std::vector<double> Headless, Hash, Peak;
};

void BM_HeadlessShow(benchmark::State& state) {
  std::vector<Program> programs;
  const auto add = [&](const std::string& name, const fs::path& intro) {
    std::string pattern = (fs::temp_directory_path() / "intro-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    Program p{name, intro, pattern, {}, {}, {}};
    std::error_code error;
    fs::copy_file(intro.parent_path() / "KOLVEN.MOD", p.Folder / "KOLVEN.MOD", error);
    programs.push_back(std::move(p));
    return !error;
  };
  bool ready = add("", INTRO_OUTPUT_DIR "/intro");
  if (const char* baseline = std::getenv("INTRO_BENCH_BASELINE")) {
    ready = ready && add("baseline_", baseline);
  }
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int round = 0; ready && round < rounds; ++round) {
      for (Program& p : programs) {
        const Run headless = RunIntro(p.Intro, p.Folder, "--headless");
        const Run hash = RunIntro(p.Intro, p.Folder, "--hash");
        if (headless.Seconds < 0 || hash.Seconds < 0) ready = false;
        p.Headless.push_back(headless.Seconds);
        p.Hash.push_back(hash.Seconds);
        p.Peak.push_back(headless.PeakMiB);
      }
    }
  }
  for (Program& p : programs) {
    std::error_code ignored;
    fs::remove_all(p.Folder, ignored);
  }
  if (!ready) {
    state.SkipWithError("intro failed");
    return;
  }
  for (const Program& p : programs) {
    const double headless = Median(p.Headless), hash = Median(p.Hash);
    state.counters[p.Name + "headless_s"] = headless;
    state.counters[p.Name + "x_real_time"] = ShowSeconds / headless;
    state.counters[p.Name + "peak_MiB"] = Median(p.Peak);
    state.counters[p.Name + "hash_s"] = hash;
    state.counters[p.Name + "hash_over_%"] = 100 * (hash / headless - 1);
  }
}

}  // namespace

// Eleven rounds of each run: one second or so a round on a quiet machine.
BENCHMARK(BM_HeadlessShow)->Arg(11)->Iterations(1)->Unit(benchmark::kSecond);
