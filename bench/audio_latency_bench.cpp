// How close the SDL output's estimate of when a tick is heard comes to the truth, on SDL's
// dummy driver (the only device a headless machine has).
//
// The bench hands ticks to the output on their schedule, as the player does, and between
// ticks looks at the device's queue every 100 us. The moment a chunk leaves the queue is
// then known to within the look interval; the chunk is heard from then on (the dummy driver
// plays a chunk as it takes it), frame by frame. The error of a tick is the output's heard
// time minus the time so found for its first frame. For comparison the same is given for
// the plain estimate "now + queued audio + one device buffer".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "outputs/outputs.h"
#include "presentation/queued_audio.h"

namespace {

using platform::Time;
using platform::UnitsPerSample;

struct Take {
  Time After, By;         // the chunk left the queue in (After, By]
  std::int64_t From, To;  // frames taken before and after
};
struct Tick {
  std::int64_t Frame;  // first frame
  Time Heard, Plain;
};

double Ms(double units) {
  return units * 1000.0 / platform::TimeUnitsPerSecond;
}

void BM_HeardTimeError(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (auto _ : state) {
    platform::MachineConfig config;
    config.RealClock = true;
    platform::Boot(std::move(config));  // for the clock only
    auto audio = platform::MakeAudioDevice();
    auto* out = dynamic_cast<platform::QueuedAudioOutput*>(audio.get());
    if (!out) {
      state.SkipWithError("no dummy audio device");
      return;
    }
    const std::int64_t chunk = out->Device().ChunkFrames();
    const Time delay = out->Device().OutputDelay();
    constexpr std::size_t TickFrames = 882;
    const std::vector<std::int16_t> samples(2 * TickFrames);
    std::vector<Take> takes;
    std::vector<Tick> ticks;
    Time due = platform::Now();
    out->Start(due);
    const Time end = due + 8 * platform::TimeUnitsPerSecond;
    Time lastLook = platform::Now();
    std::int64_t lastTaken = 0;
    while (platform::Now() < end) {
      const Time now = platform::Now();
      const std::int64_t taken = out->TakenFrames();
      if (taken != lastTaken) takes.push_back({lastLook, now, lastTaken, taken});
      lastTaken = taken;
      lastLook = now;
      while (due - out->Lead() <= platform::Now()) {
        const std::int64_t first = out->HandedFrames();
        const Time plainNow = platform::Now();
        const Time plain = plainNow + (first - out->TakenFrames() + chunk) * UnitsPerSample + delay;
        const Time heard = out->Play(samples.data(), TickFrames, due);
        ticks.push_back({first, heard, plain});
        due += TickFrames * UnitsPerSample;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    out->Stop(platform::Now());
    // Errors of the ticks whose chunk was seen leaving; the first second is left out, and
    // "steady" leaves out the first three, while the output learns the device's clock.
    std::vector<double> errors, plainErrors, steadyErrors;
    double lookWidth = 0;
    for (const Tick& tick : ticks) {
      const auto take = std::find_if(takes.begin(), takes.end(), [&](const Take& t) {
        return t.From <= tick.Frame && tick.Frame < t.To;
      });
      if (take == takes.end() || tick.Frame < platform::AudioRate) continue;
      const Time truth =
          (take->After + take->By) / 2 + delay + (tick.Frame - take->From) * UnitsPerSample;
      errors.push_back(Ms(static_cast<double>(tick.Heard - truth)));
      if (tick.Frame >= 3 * platform::AudioRate) steadyErrors.push_back(errors.back());
      plainErrors.push_back(Ms(static_cast<double>(tick.Plain - truth)));
      lookWidth = std::max(lookWidth, Ms(static_cast<double>(take->By - take->After)));
    }
    platform::Shutdown();
    audio.reset();
    auto stats = [&](const std::vector<double>& e, const char* name) {
      double sum = 0, worst = 0;
      for (double x : e) sum += x, worst = std::max(worst, std::abs(x));
      std::vector<double> sorted(e.size());
      std::transform(e.begin(), e.end(), sorted.begin(), [](double x) { return std::abs(x); });
      std::sort(sorted.begin(), sorted.end());
      state.counters[std::string(name) + "_mean_ms"] = e.empty() ? 0 : sum / e.size();
      state.counters[std::string(name) + "_p95_ms"] =
          e.empty() ? 0 : sorted[sorted.size() * 95 / 100];
      state.counters[std::string(name) + "_max_ms"] = worst;
    };
    stats(errors, "est");
    stats(plainErrors, "plain");
    stats(steadyErrors, "steady");
    state.counters["ticks"] = static_cast<double>(errors.size());
    state.counters["look_ms"] = lookWidth;
    state.counters["chunk_ms"] = Ms(static_cast<double>(chunk * UnitsPerSample));
  }
}

}  // namespace

BENCHMARK(BM_HeardTimeError)->Iterations(1)->Unit(benchmark::kSecond);
