// The show's processes for the benchmarks: forked from this process, which never runs a
// scene itself, with the scout run to the end so every checkpoint is there.
#pragma once

#include <memory>

#include "machine/machine.h"
#include "machine/sound.h"
#include "processes/show_process.h"
#include "show/credits.h"

inline std::unique_ptr<platform::ShowProcesses> StartProcesses() {
  platform::Boot({});
  platform::GusReset();
  platform::GusLoadModule(INTRO_MODULE_PATH);
  platform::GusStartPlay();
  auto processes = std::make_unique<platform::ShowProcesses>();
  if (!processes->Start(RunShowToTheLastRow)) return nullptr;
  while (!processes->Ended()) processes->Update(1000);
  return processes;
}
