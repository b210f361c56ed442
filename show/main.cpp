// INTRO's entry (a first cut: plays the show from KOLVEN.$$$ in the current directory).
#include <cstring>

#include "gfx/vga.h"
#include "platform/machine.h"
#include "platform/outputs.h"
#include "platform/sound.h"
#include "show/position.h"
#include "show/sequencer.h"

int main(int argc, char** argv) {
  platform::MachineConfig config;
  const bool headless = argc > 1 && std::strcmp(argv[1], "--headless") == 0;
  config.RealClock = !headless;
  if (!headless) {
    if (auto window = platform::MakeWindowSink(false)) config.Sinks.push_back(std::move(window));
    config.Audio = platform::MakeSdlAudio();
  }
  platform::Boot(std::move(config));
  platform::GusInit();
  platform::GusReset();
  platform::GusLoadModule("KOLVEN.$$$");
  if (!platform::ModuleLoaded) return 0;
  platform::GusStartPlay();
  RunShow();
  WaitUntil(Pos::Row, 60);
  platform::GusStopPlay();
  platform::GusUnloadModule();
  SetVideoMode(TextMode);
  platform::Shutdown();
  return 0;
}
