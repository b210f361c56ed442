// The time from the answer to the prompt to the first frame in the window, as intro spends
// it: the search for a GPU started before the prompt and the window's library started while
// it waits, then after the answer KOLVEN.MOD's
// run, the heap check, the music's start, the show's processes, the window and the
// viewer's first frame. The prompt is taken to wait 300 ms, as a quick reader would.
//
// The window's first picture is the show's start: mode 13h just set, black, as the VGA
// showed it until its first retrace. The first frame is the show's frame 1, the picture of
// that retrace, 1/70 s of show time after the music's start (black too: the first 77 are).
// Besides the stages, two moments from the answer: when a stream of the show from its start
// could be asked for (the scout's first checkpoint), and when its first event came in.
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

// Where the time from the answer goes, in milliseconds from it: KOLVEN.MOD's run, the heap
// check and the music's start, the show's processes, the window's sink (and the sound
// card looked for), the window opened
// (the viewer's Begin), the first frame.
constexpr const char* StageNames[] = {"kolven", "music", "processes", "sink", "open", "frame"};
constexpr int Stages = 6;
struct Stamps {
  double At[Stages] = {-1, -1, -1, -1, -1, -1};
  double Streamable = -1, FirstEvent = -1;
};

// In the forked process: intro's way to its first frame, in a folder of its own; the
// moments from the answer, the last one negative when something failed.
Stamps AnswerToFirstFrame(const fs::path& folder, bool sound) {
  Stamps stamps;
  fs::copy_file(INTRO_OUTPUT_DIR "/KOLVEN.MOD", folder / "KOLVEN.MOD");
  if (chdir(folder.c_str()) != 0) return stamps;
  const int nowhere = open("/dev/null", O_WRONLY);
  dup2(nowhere, STDOUT_FILENO);
  platform::Boot({});
  platform::GusInit();
  platform::StartWindowProbe();
  // The prompt: the window's library starts while it waits.
  const auto asked = std::chrono::steady_clock::now();
  platform::PrepareWindow();
  std::this_thread::sleep_until(asked + std::chrono::milliseconds(300));
  const auto answered = std::chrono::steady_clock::now();
  const auto since = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - answered)
        .count();
  };
  int stage = 0;
  const auto stamp = [&] { stamps.At[stage++] = since(); };
  ExtractModule();
  stamp();
  CheckFreeHeap();
  StartMusic();
  const auto musicStarted = std::chrono::steady_clock::now();
  stamp();
  platform::ShowProcesses processes;
  if (!processes.Start(RunShowToTheLastRow)) return stamps;
  stamp();
  auto window = platform::MakeWindowSink(false);
  if (!window) return stamps;
  // As intro without --nosound: the sound card is looked for (none here: the show then
  // runs on the clock, silent).
  std::unique_ptr<platform::AudioDevice> audio;
  if (sound) audio = platform::OpenAudioDevice();
  stamp();
  {
    Viewer viewer(processes, *window, std::move(audio));
    viewer.Begin(0, false, ViewerClockAt(musicStarted));
    stamp();
    for (int turn = 0; turn < 1000 && !viewer.Displayed(); ++turn) {
      viewer.Turn(1);
      if (stamps.Streamable < 0 && processes.Covers(0)) stamps.Streamable = since();
      if (stamps.FirstEvent < 0 && !viewer.Seeking()) stamps.FirstEvent = since();
    }
    if (viewer.Displayed()) stamp();
  }
  window->Finish();
  window.reset();
  processes.Stop();
  EraseFile(ModuleFile);
  return stamps;
}

Stamps MeasureInProcess(bool sound) {
  Stamps stamps;
  char name[] = "/tmp/first-frame-XXXXXX";
  if (!mkdtemp(name)) return stamps;
  const fs::path folder(name);
  int result[2];
  if (pipe(result) != 0) return stamps;
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    const Stamps measured = AnswerToFirstFrame(folder, sound);
    [[maybe_unused]] const ssize_t sent = write(result[1], &measured, sizeof measured);
    _exit(0);
  }
  close(result[1]);
  if (pid < 0 || read(result[0], &stamps, sizeof stamps) != sizeof stamps) stamps = {};
  close(result[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return stamps;
}

// One of the renderers of bench/window_bench.h, by range(0); with the sound card looked
// for after the window's sink, as intro does unless --nosound, by range(1).
void BM_AnswerToFirstFrame(benchmark::State& state) {
  if (!fs::exists(INTRO_OUTPUT_DIR "/KOLVEN.MOD")) {
    state.SkipWithError("KOLVEN.MOD is not built");
    return;
  }
  if (!UseWindowRenderer(state)) return;
  double worst = 0, picture = 0, streamable = 0, firstEvent = 0;
  double spent[Stages] = {};
  for (auto _ : state) {
    const Stamps stamps = MeasureInProcess(state.range(1) != 0);
    const double ms = stamps.At[Stages - 1];
    if (ms < 0) {
      state.SkipWithError("no first frame");
      return;
    }
    worst = std::max(worst, ms);
    for (int i = 0; i < Stages; ++i) spent[i] += stamps.At[i] - (i > 0 ? stamps.At[i - 1] : 0);
    picture += stamps.At[Stages - 2];
    streamable += stamps.Streamable;
    firstEvent += stamps.FirstEvent;
    state.SetIterationTime(ms / 1000);
  }
  state.counters["worst_ms"] = worst;
  // From the answer to the window's first picture: black, the show before its first
  // retrace.
  state.counters["picture_ms"] = picture / static_cast<double>(state.iterations());
  // A stream from the start could be asked for; its first event came in (the show's clock
  // starts then, or with the music when that is less than a frame before).
  state.counters["streamable_ms"] = streamable / static_cast<double>(state.iterations());
  state.counters["first_event_ms"] = firstEvent / static_cast<double>(state.iterations());
  // The mean time of each stage, in milliseconds.
  for (int i = 0; i < Stages; ++i) {
    state.counters[StageNames[i]] = spent[i] / static_cast<double>(state.iterations());
  }
}

}  // namespace

BENCHMARK(BM_AnswerToFirstFrame)
    ->ArgNames({"renderer", "sound"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
