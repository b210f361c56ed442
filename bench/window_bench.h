// What the window benchmarks share: the three ways of drawing the window they compare, by
// the benchmark's argument (0 the X server's own choice of renderer, OpenGL on Mesa's
// llvmpipe under Xvfb; 1 SDL's software renderer on the same server; 2 SDL's dummy video
// driver), and where the scenes begin.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

// The first retrace of each scene, from the start of playback (the README's tables).
inline constexpr const char* SceneNames[] = {"A", "B", "C", "D", "E", "F"};
inline constexpr std::uint64_t SceneStarts[] = {0, 748, 2934, 5588, 7887, 8622};
inline constexpr int Scenes = 6;

// The three arguments, for BENCHMARK(...)->Apply(WindowRenderers).
inline void WindowRenderers(benchmark::internal::Benchmark* b) {
  b->ArgName("renderer")->Arg(0)->Arg(1)->Arg(2);
}

// Sets SDL's environment for the benchmark's argument; false, with the benchmark skipped,
// where the first two find no X server.
inline bool UseWindowRenderer(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  if (kind < 2 && !std::getenv("DISPLAY")) {
    state.SkipWithError("no X server: run it under xvfb-run");
    return false;
  }
  unsetenv("SDL_RENDER_DRIVER");
  unsetenv("SDL_VIDEODRIVER");
  if (kind == 1) setenv("SDL_RENDER_DRIVER", "software", 1);
  if (kind == 2) setenv("SDL_VIDEODRIVER", "dummy", 1);
  return true;
}
