#include "platform/signals.h"

#include <csignal>

#include "platform/machine.h"

namespace platform {
namespace {

void OnSignal(int signal) {
  RequestAbort(128 + signal);
}

}  // namespace

void InstallAbortSignals() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on; the show notices the request at its next wait.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace platform
