// What showing the picture costs: the whole show on the real clock without sound, in the
// window, with the process's CPU time (every thread: the renderer's too) over wall time,
// for the whole show and for each scene, the time from the answer to the first frame, and
// the time taken before the prompt to make the window.
//
// Run it under an X server without a GPU, as the machines without a GPU driver have it:
//   xvfb-run -s "-screen 0 1280x1024x24" build/bench/presentation_bench
// Each configuration plays the whole show (about 145 s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "bench/window_bench.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "outputs/outputs.h"
#include "scenes/random.h"
#include "show/sequencer.h"
#include "sync/position.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Placed after the window: notes when frames have been shown, and the CPU time used by
// then at every scene's first frame.
class ProbeSink final : public platform::FrameSink {
 public:
  void ShowFrame(std::uint64_t frame, const std::uint8_t*, const std::uint8_t*) override {
    const double wall = WallSeconds();
    if (FirstFrameWall == 0) FirstFrameWall = wall;
    while (NextScene < Scenes && frame >= SceneStarts[NextScene]) {
      Cpu[NextScene] = CpuSeconds();
      Wall[NextScene] = wall;
      ++NextScene;
    }
  }
  double FirstFrameWall = 0;
  int NextScene = 0;
  double Cpu[Scenes + 1] = {}, Wall[Scenes + 1] = {};
};

// One of the renderers of bench/window_bench.h, by range(0).
void BM_WholeShow(benchmark::State& state) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) {
    state.SkipWithError("no assets/kolven.mod");
    return;
  }
  if (!UseWindowRenderer(state)) return;
  for (auto _ : state) {
    RandomSeed = 0;  // the show's draws as at program start
    platform::MachineConfig config;
    config.RealClock = true;
    // Made before the prompt, as intro does: the window system is asked about a GPU here.
    const double making = WallSeconds();
    auto window = platform::MakeWindowSink(false);
    const double made = WallSeconds();
    if (!window) {
      state.SkipWithError("no window");
      return;
    }
    config.Sinks.push_back(std::move(window));
    auto probe = std::make_unique<ProbeSink>();
    ProbeSink& seen = *probe;
    config.Sinks.push_back(std::move(probe));
    platform::Boot(std::move(config));
    // The prompt has been answered: the music starts, the first scene opens the window.
    const double answered = WallSeconds();
    platform::GusLoadModule(INTRO_MODULE_PATH);
    platform::GusStartPlay();
    RunShow();
    WaitUntil(Pos::Row, 60);
    seen.Cpu[seen.NextScene] = CpuSeconds();
    seen.Wall[seen.NextScene] = WallSeconds();
    const ProbeSink probed = seen;  // the sinks go with the machine
    platform::GusStopPlay();
    platform::Shutdown();

    const double wall = probed.Wall[probed.NextScene] - probed.Wall[0];
    state.SetIterationTime(wall);
    state.counters["window_made_ms"] = (made - making) * 1000;
    state.counters["first_frame_ms"] = (probed.FirstFrameWall - answered) * 1000;
    state.counters["cpu_over_wall"] = (probed.Cpu[probed.NextScene] - probed.Cpu[0]) / wall;
    for (int s = 0; s < probed.NextScene; ++s) {
      state.counters[std::string("scene_") + SceneNames[s]] =
          (probed.Cpu[s + 1] - probed.Cpu[s]) / (probed.Wall[s + 1] - probed.Wall[s]);
    }
  }
}

}  // namespace

BENCHMARK(BM_WholeShow)
    ->Apply(WindowRenderers)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
