// How long a seek takes until its first frame is there: a stream of the show forked from its
// checkpoint and replayed, unseen and unheard, to the moment. Seeks go to moments all over
// the show, the worst case (a frame before the next checkpoint) among them. The other
// benchmark is the scout's run over the whole show, which lays the checkpoints.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/show_processes.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "processes/show_process.h"
#include "show/credits.h"

namespace {

using platform::Time;
using Clock = std::chrono::steady_clock;

void BM_SeekToFirstFrame(benchmark::State& state) {
  static const auto processes = StartProcesses();
  if (!processes) {
    state.SkipWithError("no show process");
    return;
  }
  std::vector<Time> targets;
  const Time end = processes->EndTime();
  for (Time t = 0; t < end; t += platform::TimeUnitsPerSecond * 137 / 100) targets.push_back(t);
  for (Time c = platform::CheckpointSpacing; c < end; c += platform::CheckpointSpacing) {
    targets.push_back(c - platform::FramePeriod);
  }
  double worst = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const Time at = targets[next++ % targets.size()];
    const auto start = Clock::now();
    auto stream = processes->StreamFrom(at);
    stream->SetHorizon(at + platform::FramePeriod);
    platform::StreamEvent event;
    while (stream->Receive(event, 5000) && event.What != platform::StreamEvent::Kind::Frame) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["worst_ms"] = worst * 1000;
  state.counters["checkpoints"] = static_cast<double>(processes->CheckpointCount());
}
BENCHMARK(BM_SeekToFirstFrame)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_ScoutOverTheWholeShow(benchmark::State& state) {
  for (auto _ : state) {
    auto processes = StartProcesses();
    benchmark::DoNotOptimize(processes.get());
  }
}
BENCHMARK(BM_ScoutOverTheWholeShow)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
