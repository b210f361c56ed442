// The whole show headless, as the built program runs it: wall time, peak resident memory,
// and what --hash adds. The runs alternate (headless, --hash, headless, ...) so that a busy
// machine weighs on both alike, and each figure is the median of its runs.
//
// With INTRO_BENCH_BASELINE set to another build's intro (and its KOLVEN.MOD beside it), the
// runs alternate between that build and this one as well, and both are reported: a before
// and after on the same machine at the same moments.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/intro_run.h"

namespace fs = std::filesystem;

namespace {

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
        const IntroRun headless = RunIntroIn(p.Intro, p.Folder, {"--headless"});
        const IntroRun hash = RunIntroIn(p.Intro, p.Folder, {"--hash"});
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
