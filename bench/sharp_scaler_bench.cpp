// One frame through the sharp scaler at the sizes the window and the video file use: the
// palette expanded and the picture scaled into an output of that size.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/display.h"
#include "platform/sharp_scaler.h"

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

}  // namespace

BENCHMARK(BM_SharpScale)
    ->Args({960, 720})
    ->Args({1440, 1080})
    ->Args({1920, 1080})
    ->Args({1600, 1200})
    ->Unit(benchmark::kMillisecond);
