// INTRO's entry: the options, the machine, the start-up checks, the show and the ending.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/output_file.h"
#include "machine/signals.h"
#include "machine/sound.h"
#include "outputs/outputs.h"
#include "processes/show_process.h"
#include "show/credits.h"
#include "show/options.h"
#include "show/show_range.h"
#include "show/startup.h"
#include "show/viewer.h"

namespace {

constexpr int OptionError = 2;

// Where the run ends early (--to, --length), judged with the options.
platform::ShowPoint EndPoint{platform::ShowPoint::Kind::Never};

int FailOptions(const std::string& message) {
  std::fprintf(stderr, "intro: %s\nTry 'intro --help' for more information.\n", message.c_str());
  return OptionError;
}

// Two outputs that name one file would leave only the one written last; a file output in
// the frames folder under a frame's name (or the folder itself) would be taken by a frame.
// Standard output is judged above; a character device (/dev/null) may take several.
bool DistinctOutputs(const Options& options, std::string& error) {
  struct Named {
    const char* Option;
    const std::string& Path;
  };
  std::vector<Named> files;
  for (const Named& named : {Named{"--wav", options.WavPath}, Named{"--video", options.VideoPath},
                             Named{"--timeline", options.TimelinePath}}) {
    if (named.Path.empty() || platform::NamesStandardOutput(named.Path)) continue;
    struct stat info;
    if (stat(named.Path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) continue;
    files.push_back(named);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (platform::SameOutputFile(files[i].Path, files[j].Path)) {
        error = std::string(files[i].Option) + " and " + files[j].Option + " name the same file " +
                platform::Quoted(files[j].Path);
        return false;
      }
    }
    if (!options.FramesDir.empty() &&
        platform::NamesFramesFolderOrFrame(files[i].Path, options.FramesDir)) {
      error = std::string(files[i].Option) + " " + platform::Quoted(files[i].Path) +
              " is the --frames folder or one of its frames";
      return false;
    }
  }
  return true;
}

// The machine the options ask for. Every output path is judged here, before anything is
// written; the files are created only when the show starts (platform::OpenOutputs). Returns
// false with `error` set when an output is refused, and `failure` set to the exit code when
// it is not a mistake in the options.
bool Configure(const Options& options, platform::MachineConfig& config, std::string& error,
               int& failure) {
  // Every point is judged against the show's own schedule before anything is written.
  if (!JudgeRange(options, EndPoint, error)) return false;
  // An output on standard output takes it before anything is printed; the show's lines go
  // to standard error instead.
  int onStandardOutput = 0;
  for (const std::string* path : {&options.WavPath, &options.VideoPath, &options.TimelinePath}) {
    if (!path->empty() && platform::NamesStandardOutput(*path)) ++onStandardOutput;
  }
  if (onStandardOutput > 1) {
    error = "only one of --wav, --video and --timeline can write to standard output";
    return false;
  }
  if (onStandardOutput == 1 && !platform::SetStandardOutputAside(error)) return false;
  if (!DistinctOutputs(options, error)) return false;
  // Judged before a window opens, so that a refused path ends the program at once.
  if (!options.TimelinePath.empty()) {
    platform::OutputFile timeline(options.TimelinePath);
    if (!timeline.Check(error)) {
      error = "--timeline: " + error;
      return false;
    }
  }
  config.RealClock = false;
  config.TimelinePath = options.TimelinePath;
  config.HeapSize = options.HeapSize;
  // With a window the show runs on the virtual clock in processes of its own, and the
  // viewer opens the window and the audio device once the music has started. Where no
  // processes can be made (a web page) it runs in this one, on the real clock.
  // The window is made after the answer; how it will draw is found out meanwhile.
  // Without a display the show would play to nobody: that is known before the prompt.
  if (!options.Headless && platform::ShowProcessesSupported()) {
    platform::StartWindowProbe();
    if (!platform::WindowPossible()) {
      error = platform::NoWindowMessage();
      failure = 1;
      return false;
    }
  }
  if (!options.Headless && !platform::ShowProcessesSupported()) {
    config.RealClock = true;
    if (auto window = platform::MakeWindowSink(options.Fullscreen)) {
      config.Sinks.push_back(std::move(window));
    } else {
      std::fputs("intro: no window could be opened; the show runs unseen\n", stderr);
    }
    // Without a sound card the music runs silently at the same pace, as it did on DOS.
    if (!options.NoSound) config.Audio = platform::MakeAudioDevice();
  }
  if (!options.FramesDir.empty()) {
    auto frames = platform::MakePngSink(options.FramesDir, error);
    if (!frames) {
      error = "--frames: " + error;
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
    config.Audio = platform::MakeWavRecorder(options.WavPath, error);
    if (!config.Audio) {
      error = "--wav: " + error;
      return false;
    }
  }
  if (!options.VideoPath.empty()) {
    platform::VideoSettings settings;
    settings.Size = options.VideoSize;
    settings.Rate = options.VideoRate;
    settings.Container = options.VideoFormat;
    platform::VideoCapture video = platform::MakeVideoCapture(options.VideoPath, settings);
    if (!video.Frames) {
      error = video.Error;
      failure = video.ExitCode;
      return false;
    }
    config.Sinks.push_back(std::move(video.Frames));
    // With a WAV recording as well, both hear the same audio.
    std::vector<std::unique_ptr<platform::AudioOutput>> audio;
    if (config.Audio) audio.push_back(std::move(config.Audio));
    audio.push_back(std::move(video.Audio));
    config.Audio =
        audio.size() == 1 ? std::move(audio.front()) : platform::MakeAudioFanOut(std::move(audio));
  }
  // A run in this process alone with no audio output is heard by nobody, now or later.
  config.Unheard = !config.Audio && (options.Headless || !platform::ShowProcessesSupported());
  return true;
}

int RunIntro(const Options& options) {
  // The unit initialisations: the music player reads ULTRASND (the fixed-point tables are
  // built before main, the console was set up first thing).
  platform::GusInit();
  std::chrono::steady_clock::time_point musicStarted;
  try {
    // A window's library connects to the display while the prompt waits.
    const bool window = !options.Headless && platform::ShowProcessesSupported();
    AskToContinue(platform::ConsoleInput(), options.Yes,
                  window ? platform::PrepareWindow : nullptr);
    ExtractModule();
    CheckFreeHeap();
    StartMusic();
    musicStarted = std::chrono::steady_clock::now();
    // Headless from a point, the outputs are made when the show gets there: a point it
    // never reaches leaves every path as it was.
    if (options.From.empty() || !options.Headless) platform::OpenOutputs();
  } catch (const platform::ProgramEnd& end) {
    return end.ExitCode;
  }
  platform::InstallAbortSignals();
  if (!options.Headless && platform::ShowProcessesSupported()) {
    ViewerSettings settings;
    settings.Fullscreen = options.Fullscreen;
    settings.Sound = !options.NoSound;
    settings.HasFrom = !options.From.empty();
    settings.From = options.FromPoint;
    settings.FromText = options.From;
    settings.End = EndPoint;
    settings.MusicStarted = musicStarted;
    return RunViewer(settings);
  }
  platform::SetEndPoint(EndPoint);
  if (!options.From.empty()) platform::RunQuietUntil(options.FromPoint);
  return RunShowToTheEnd(options.From);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard descriptor would be taken by the next file opened (KOLVEN.$$$, an
  // output), and the console's lines would land in it.
  platform::OpenStandardDescriptors();
  // The console is set up before anything is written to it, and no signal leaves a file
  // or a child program behind from here on.
  platform::InstallExitSignals();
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
    int failure = OptionError;
    if (!Configure(options, config, error, failure)) {
      if (failure == OptionError) return FailOptions(error);
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return failure;
    }
  } catch (const std::exception& e) {
    return FailOptions(e.what());
  }
  platform::Boot(std::move(config));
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
  if (platform::StandardOutputClosed() && exitCode == 0) exitCode = platform::ClosedOutputExitCode;
  return exitCode;
}
