// The captures, each one run of the built program on the whole show in a fresh folder:
// plain --headless, --hash, --frames (with --wav, as a capture is made), the archive .mkv
// and the .mp4 at 1440x1080. Each reports its wall time as a multiple of the show's own
// length ("x_real_time": how many times faster than watching it), and its peak resident
// memory ("peak_rss_mib"). The largest frames, 4096x4096 in each container, run on the last
// frames of the show only: there the memory is the figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The show's length: 10,112 frames at 70 a second.
constexpr double ShowSeconds = 10112 / 70.0;

// Runs intro with `args` in a fresh folder holding KOLVEN.MOD; returns the wall time in
// seconds, or a negative number when it did not end with exit code 0, and its peak resident
// memory in `peakKib`.
double RunCapture(const std::vector<std::string>& args, long& peakKib) {
  std::string pattern = (fs::temp_directory_path() / "intro-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return -1;
  const fs::path folder = pattern;
  fs::copy_file(INTRO_OUTPUT_DIR "/KOLVEN.MOD", folder / "KOLVEN.MOD");
  std::vector<std::string> all = {INTRO_OUTPUT_DIR "/intro", "--yes"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  const bool ok = child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  peakKib = usage.ru_maxrss;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return ok ? seconds : -1;
}

void BM_Capture(benchmark::State& state, std::vector<std::string> args) {
  for (auto _ : state) {
    long peakKib = 0;
    const double seconds = RunCapture(args, peakKib);
    if (seconds < 0) {
      state.SkipWithError("intro failed");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["x_real_time"] = ShowSeconds / seconds;
    state.counters["peak_rss_mib"] = static_cast<double>(peakKib) / 1024;
  }
}

// A capture of a stretch of the show, for its memory only.
void BM_CaptureMemory(benchmark::State& state, std::vector<std::string> args) {
  for (auto _ : state) {
    long peakKib = 0;
    const double seconds = RunCapture(args, peakKib);
    if (seconds < 0) {
      state.SkipWithError("intro failed");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["peak_rss_mib"] = static_cast<double>(peakKib) / 1024;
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
