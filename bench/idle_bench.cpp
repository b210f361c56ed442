// How idle the CPU stays while the show waits for the music: process CPU time over wall
// time of a real-clock machine that plays the module silently for a few seconds while the
// program waits with the position tests. Near 0 means the waits sleep; 1 means a core spins.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "machine/machine.h"
#include "machine/sound.h"
#include "machine/vga.h"
#include "outputs/outputs.h"
#include "sync/position.h"

namespace {

// range(0): 0 without a display, 1 with the window on SDL's dummy video driver (mode 13h
// set, so every retrace draws a frame).
void BM_IdleWhileWaiting(benchmark::State& state) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) {
    state.SkipWithError("no assets/kolven.mod");
    return;
  }
  const bool window = state.range(0) == 1;
  for (auto _ : state) {
    platform::MachineConfig config;
    config.RealClock = true;
    if (window) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      if (auto sink = platform::MakeWindowSink(false)) config.Sinks.push_back(std::move(sink));
    }
    platform::Boot(std::move(config));
    if (window) platform::SetMode(0x13);
    platform::GusLoadModule(INTRO_MODULE_PATH);
    const auto wall0 = std::chrono::steady_clock::now();
    const std::clock_t cpu0 = std::clock();
    platform::GusStartPlay();
    WaitUntil(Pos::Order, 1);
    WaitUntil(Pos::Row, 40);
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    platform::GusStopPlay();
    platform::Shutdown();
    state.SetIterationTime(wall);
    state.counters["cpu_over_wall"] = cpu / wall;
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
  }
}

}  // namespace

BENCHMARK(BM_IdleWhileWaiting)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
