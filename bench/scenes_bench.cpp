// What the scenes' inner loops cost on this machine, per call: the work a 1995 machine had
// to fit into one 70 Hz frame. The waits run on the virtual clock, so only drawing counts.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "scenes/logo_outline.h"
#include "scenes/plasma.h"
#include "scenes/random.h"
#include "scenes/ripple_field.h"
#include "scenes/terrain.h"
#include "show/sequencer.h"

namespace {

void BootVirtual() {
  platform::MachineConfig config;
  config.RealClock = false;
  platform::Boot(std::move(config));
  BuildRowOffsets();
  SetVideoMode(GraphicsMode);
}

// Relighting as many outline points as the largest moving logo has, for a moving light.
void BM_RelightOutline(benchmark::State& state) {
  const auto count = static_cast<std::uint16_t>(state.range(0));
  std::vector<ScreenPoint> positions(count);
  std::vector<Vector16> normals(count), directions(count);
  std::vector<std::uint8_t> shades(count);
  for (int i = 0; i < count; ++i) {
    positions[i] = {static_cast<std::int16_t>(20 + i % 280), static_cast<std::int16_t>(4 + i % 35)};
    normals[i] = {static_cast<std::int16_t>(i % 2 ? 16383 : 0),
                  static_cast<std::int16_t>(i % 2 ? 0 : -16383)};
  }
  EdgePos = positions.data();
  EdgeNormal = normals.data();
  EdgeLightDir = directions.data();
  EdgeShade = shades.data();
  EdgeCount = count;
  LogoShift = 0;
  LightY = -150;
  std::int16_t x = 0;
  for (auto _ : state) {
    LightX = x;
    x = static_cast<std::int16_t>((x + 3) % 480);
    ComputeLightDirections();
    ComputeEdgeShades();
    benchmark::DoNotOptimize(shades.data());
  }
  EdgePos = nullptr;
  EdgeNormal = EdgeLightDir = nullptr;
  EdgeShade = nullptr;
}
BENCHMARK(BM_RelightOutline)->Arg(2536);

// One whole plasma field, as the cloud and the height map are made.
void BM_PlasmaField(benchmark::State& state) {
  std::vector<std::uint8_t> memory(65536);
  const Block64 field(memory.data());
  for (auto _ : state) {
    std::fill(memory.begin(), memory.end(), 0);
    field[0] = 128;
    PlasmaFill(field, 256, 0, 0, 256, 256, 1, 250);
    benchmark::DoNotOptimize(memory.data());
  }
}
BENCHMARK(BM_PlasmaField);

// One frame of the terrain flight, steering left.
void BM_TerrainFrame(benchmark::State& state) {
  BootVirtual();
  SavedScreen = GetBlock(SavedScreenRequest);
  InitTerrain();
  FlyStep(false, false, true, false, true);
  for (auto _ : state) FlyStep(true, false, true, false, false);
  platform::Shutdown();
}
BENCHMARK(BM_TerrainFrame);

// One frame of the ripple field.
void BM_RippleFrame(benchmark::State& state) {
  BootVirtual();
  DistanceMap = GetBlock(RippleBlockSize);
  FillDistanceMap();
  for (auto _ : state) DrawRippleFrame();
  platform::Shutdown();
}
BENCHMARK(BM_RippleFrame);

// The whole show, headless on the virtual clock: what a capture with --frames costs
// before any file is written.
void BM_WholeShowHeadless(benchmark::State& state) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) {
    state.SkipWithError("no assets/kolven.mod");
    return;
  }
  for (auto _ : state) {
    platform::MachineConfig config;
    platform::Boot(std::move(config));
    platform::GusLoadModule(INTRO_MODULE_PATH);
    platform::GusStartPlay();
    RunShow();
    platform::Shutdown();
  }
}
// The scenes keep their state from one run to the next, as in the program: one run.
BENCHMARK(BM_WholeShowHeadless)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
