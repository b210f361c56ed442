// How idle the window's process stays while the show plays in it and while it is paused:
// its CPU time over wall time, with the window on SDL's dummy video driver and no audio
// device (the steady clock). The show's own process, which draws the frames, is not counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "bench/show_processes.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "outputs/outputs.h"
#include "processes/show_process.h"
#include "show/credits.h"
#include "show/viewer.h"

namespace {

// range(0): 0 playing, 1 paused; range(1): from where, in seconds (a still picture at 1 s,
// the moving cubes at 20 s).
void BM_ViewerIdle(benchmark::State& state) {
  // Forked before SDL starts.
  static const auto processes = StartProcesses();
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto window = platform::MakeWindowSink(false);
  if (!processes || !window) {
    state.SkipWithError("no show process or window");
    return;
  }
  for (auto _ : state) {
    Viewer viewer(*processes, *window, nullptr);
    viewer.Begin(state.range(1) * platform::TimeUnitsPerSecond, state.range(0) == 1);
    const auto wall0 = std::chrono::steady_clock::now();
    const std::clock_t cpu0 = std::clock();
    while (std::chrono::steady_clock::now() - wall0 < std::chrono::seconds(3))
      viewer.Turn(1000 / 70);
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.SetIterationTime(wall);
    state.counters["cpu_over_wall"] = cpu / wall;
  }
  window->Finish();
}
BENCHMARK(BM_ViewerIdle)
    ->Args({0, 1})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
