// The captures, each one run of the built program on the whole show in a fresh folder:
// plain --headless, --hash, --frames (with --wav, as a capture is made), the archive .mkv
// and the .mp4 at 1440x1080. Each reports its wall time as a multiple of the show's own
// length ("x_real_time": how many times faster than watching it), and its peak resident
// memory ("peak_rss_mib"). The largest frames, 4096x4096 in each container, run on the last
// frames of the show only: there the memory is the figure.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/intro_run.h"

namespace fs = std::filesystem;

namespace {

// Runs intro with `args` in a fresh folder holding KOLVEN.MOD, removed after it.
IntroRun RunCapture(const std::vector<std::string>& args) {
  std::string pattern = (fs::temp_directory_path() / "intro-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  const fs::path folder = pattern;
  fs::copy_file(INTRO_OUTPUT_DIR "/KOLVEN.MOD", folder / "KOLVEN.MOD");
  const IntroRun run = RunIntroIn(INTRO_OUTPUT_DIR "/intro", folder, args);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return run;
}

void BM_Capture(benchmark::State& state, std::vector<std::string> args) {
  for (auto _ : state) {
    const IntroRun run = RunCapture(args);
    if (run.Seconds < 0) {
      state.SkipWithError("intro failed");
      return;
    }
    state.SetIterationTime(run.Seconds);
    state.counters["x_real_time"] = ShowSeconds / run.Seconds;
    state.counters["peak_rss_mib"] = run.PeakMiB;
  }
}

// A capture of a stretch of the show, for its memory only.
void BM_CaptureMemory(benchmark::State& state, std::vector<std::string> args) {
  for (auto _ : state) {
    const IntroRun run = RunCapture(args);
    if (run.Seconds < 0) {
      state.SkipWithError("intro failed");
      return;
    }
    state.SetIterationTime(run.Seconds);
    state.counters["peak_rss_mib"] = run.PeakMiB;
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Capture, headless, std::vector<std::string>{"--headless"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, hash, std::vector<std::string>{"--hash"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, frames_and_wav,
                  std::vector<std::string>{"--frames", "frames", "--wav", "show.wav"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, mkv_native, std::vector<std::string>{"--video", "show.mkv"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, mp4_1440x1080, std::vector<std::string>{"--video", "show.mp4"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Capture, webm_1440x1080, std::vector<std::string>{"--video", "show.webm"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureMemory, mkv_4096x4096_last_frames,
                  std::vector<std::string>{"--from", "144.2", "--video", "big.mkv", "--video-size",
                                           "4096x4096"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureMemory, mp4_4096x4096_last_frames,
                  std::vector<std::string>{"--from", "144.2", "--video", "big.mp4", "--video-size",
                                           "4096x4096"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CaptureMemory, webm_4096x4096_last_frames,
                  std::vector<std::string>{"--from", "144.2", "--video", "big.webm", "--video-size",
                                           "4096x4096"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
