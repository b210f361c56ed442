// What the Linux host gives the machine beside the window and the audio device: its sleep
// and its console.
#include <cstdio>
#include <thread>

#include "machine/dos.h"
#include "machine/hooks.h"

namespace platform {

namespace internal {
void SleepUntil(std::chrono::steady_clock::time_point t) {
  std::this_thread::sleep_until(t);
}
}  // namespace internal

std::FILE* ConsoleInput() {
  return stdin;
}

}  // namespace platform
