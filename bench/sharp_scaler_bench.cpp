// One frame through the sharp scaler at the sizes the window and the video file use: the
// palette expanded and the picture scaled into an output of that size. Beside it, what
// only writing a whole 960x720 frame costs: the floor under any scaler that draws every
// pixel, with the output in the cache and, cycling through more frames than the cache
// holds, in memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "outputs/frame_expansion.h"
#include "outputs/sharp_scaler.h"

namespace {

void BM_SharpScale(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::mt19937 random(1);
  std::vector<std::uint8_t> pixels(64000), dac(768);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
  for (auto& level : dac) level = static_cast<std::uint8_t>(random() % 64);
  platform::SharpScaler scaler;
  scaler.Configure(width, height, platform::FitFrame(width, height));
  std::vector<std::uint32_t> out(std::size_t(width) * height);
  for (auto _ : state) {
    scaler.Scale(pixels.data(), dac.data(), out.data(), width);
    benchmark::DoNotOptimize(out.data());
  }
}

// range(0): how many 960x720 outputs are written in turn (1 stays in the cache; 32 make
// 88 MB, more than the machine's caches).
void BM_WriteWholeFrame(benchmark::State& state) {
  constexpr std::size_t FrameBytes = 960 * 720 * sizeof(std::uint32_t);
  const auto frames = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> out(FrameBytes * frames, 1);
  std::size_t next = 0;
  for (auto _ : state) {
    std::memset(out.data() + FrameBytes * next, static_cast<int>(next), FrameBytes);
    benchmark::DoNotOptimize(out.data());
    next = (next + 1) % frames;
  }
}

}  // namespace

BENCHMARK(BM_WriteWholeFrame)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpScale)
    ->Args({960, 720})
    ->Args({1440, 1080})
    ->Args({1920, 1080})
    ->Args({1600, 1200})
    ->Unit(benchmark::kMillisecond);
