// INTRO's entry: the options, the machine, the start-up checks, the show and the ending.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/outputs.h"
#include "platform/signals.h"
#include "platform/sound.h"
#include "show/credits.h"
#include "show/options.h"
#include "show/startup.h"

namespace {

constexpr int OptionError = 2;

int FailOptions(const std::string& message) {
  std::fprintf(stderr, "intro: %s\nTry 'intro --help' for more information.\n", message.c_str());
  return OptionError;
}

// The machine the options ask for. Returns false with `error` set when an output cannot be
// made.
bool Configure(const Options& options, platform::MachineConfig& config, std::string& error) {
  config.RealClock = !options.Headless;
  config.TimelinePath = options.TimelinePath;
  config.HeapSize = options.HeapSize;
  if (!options.Headless) {
    if (auto window = platform::MakeWindowSink(options.Fullscreen)) {
      config.Sinks.push_back(std::move(window));
    } else {
      std::fputs("intro: no window could be opened; the show runs unseen\n", stderr);
    }
    // Without a sound card the music runs silently at the same pace, as it did on DOS.
    if (!options.NoSound) config.Audio = platform::MakeAudioDevice();
  }
  if (!options.FramesDir.empty()) {
    auto frames = platform::MakePngSink(options.FramesDir);
    if (!frames) {
      error = "cannot write frames into '" + options.FramesDir + "'";
      return false;
    }
    config.Sinks.push_back(std::move(frames));
  }
  if (options.Hash) {
    auto hash = platform::MakeHashSink();
    if (!hash) {
      error = "the frame hash is not available";
      return false;
    }
    config.Sinks.push_back(std::move(hash));
  }
  if (!options.WavPath.empty()) {
    config.Audio = platform::MakeWavRecorder(options.WavPath);
    if (!config.Audio) {
      error = "cannot record the audio into '" + options.WavPath + "'";
      return false;
    }
  }
  return true;
}

int RunIntro(const Options& options) {
  // The unit initialisations: the music player reads ULTRASND (the fixed-point tables are
  // built before main, the console was set up first thing).
  platform::GusInit();
  try {
    AskToContinue(platform::ConsoleInput(), options.Yes);
    ExtractModule();
    CheckFreeHeap();
    StartMusic();
  } catch (const platform::ProgramEnd& end) {
    return end.ExitCode;
  }
  platform::InstallAbortSignals();
  return RunShowToTheEnd();
}

}  // namespace

int main(int argc, char** argv) {
  // The console is set up before anything is written to it.
  platform::ConsoleInit();
  Options options;
  std::string error;
  if (!ParseOptions(argc - 1, argv + 1, options, error)) return FailOptions(error);
  if (options.Help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  platform::MachineConfig config;
  try {
    if (!Configure(options, config, error)) return FailOptions(error);
  } catch (const std::exception& e) {
    return FailOptions(e.what());
  }
  platform::Boot(std::move(config));
  if (!options.TimelinePath.empty() && !platform::TimelineEnabled()) {
    platform::Shutdown();
    return FailOptions("cannot write the timeline into '" + options.TimelinePath + "'");
  }
  int exitCode;
  try {
    exitCode = RunIntro(options);
  } catch (const std::exception& e) {
    StopMusicAndDisplay();
    platform::Shutdown();
    std::fprintf(stderr, "intro: internal error: %s\n", e.what());
    return 1;
  }
  std::fflush(stdout);
  platform::Shutdown();
  // A recording that could not be completed is a failure, whatever the show did.
  if (platform::OutputFailed() && exitCode == 0) exitCode = 1;
  return exitCode;
}
