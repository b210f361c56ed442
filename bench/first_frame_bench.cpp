// The time from the answer to the prompt to the first frame in the window, as intro spends
// it: the search for a GPU started before the prompt, then after the answer KOLVEN.MOD's
// run, the heap check, the music's start, the show's processes, the window and the
// viewer's first frame. The prompt is taken to wait 300 ms, as a quick reader would.
//
// Each measurement runs in a process of its own, forked from this one, which never starts
// SDL, so that every one starts as intro does. Run it under an X server without a GPU:
//   xvfb-run -s "-screen 0 1280x1024x24" build/bench/first_frame_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/window_bench.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "outputs/outputs.h"
#include "processes/show_process.h"
#include "show/credits.h"
#include "show/startup.h"
#include "show/viewer.h"

namespace fs = std::filesystem;

namespace {

// In the forked process: intro's way to its first frame, in a folder of its own; the
// milliseconds from the answer, or a negative number when something failed.
double AnswerToFirstFrame(const fs::path& folder) {
  fs::copy_file(INTRO_OUTPUT_DIR "/KOLVEN.MOD", folder / "KOLVEN.MOD");
  if (chdir(folder.c_str()) != 0) return -1;
  const int nowhere = open("/dev/null", O_WRONLY);
  dup2(nowhere, STDOUT_FILENO);
  platform::Boot({});
  platform::GusInit();
  platform::StartWindowProbe();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto answered = std::chrono::steady_clock::now();
  ExtractModule();
  CheckFreeHeap();
  StartMusic();
  platform::ShowProcesses processes;
  if (!processes.Start(RunShowToTheLastRow)) return -1;
  auto window = platform::MakeWindowSink(false);
  if (!window) return -1;
  double ms = -1;
  {
    Viewer viewer(processes, *window, nullptr);
    viewer.Begin(0);
    for (int turn = 0; turn < 1000 && !viewer.Displayed(); ++turn) viewer.Turn(1);
    if (viewer.Displayed()) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - answered)
               .count();
    }
  }
  window->Finish();
  window.reset();
  processes.Stop();
  EraseFile(ModuleFile);
  return ms;
}

double MeasureInProcess() {
  char name[] = "/tmp/first-frame-XXXXXX";
  if (!mkdtemp(name)) return -1;
  const fs::path folder(name);
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    const double ms = AnswerToFirstFrame(folder);
    [[maybe_unused]] const ssize_t sent = write(result[1], &ms, sizeof ms);
    _exit(0);
  }
  close(result[1]);
  double ms = -1;
  if (pid < 0 || read(result[0], &ms, sizeof ms) != sizeof ms) ms = -1;
  close(result[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return ms;
}

// One of the renderers of bench/window_bench.h, by range(0).
void BM_AnswerToFirstFrame(benchmark::State& state) {
  if (!fs::exists(INTRO_OUTPUT_DIR "/KOLVEN.MOD")) {
    state.SkipWithError("KOLVEN.MOD is not built");
    return;
  }
  if (!UseWindowRenderer(state)) return;
  double worst = 0;
  for (auto _ : state) {
    const double ms = MeasureInProcess();
    if (ms < 0) {
      state.SkipWithError("no first frame");
      return;
    }
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1000);
  }
  state.counters["worst_ms"] = worst;
}

}  // namespace

BENCHMARK(BM_AnswerToFirstFrame)
    ->Apply(WindowRenderers)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
