#include "machine/signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "machine/leftovers.h"
#include "machine/machine.h"

namespace platform {
namespace {

// What a signal does now.
enum Mode : int {
  AtOnce,   // ends the program at once
  Child,    // goes on to the child program, which is waited for
  Orderly,  // asks the show for an orderly end
};

// SIGINT, SIGTERM and SIGHUP ask for an orderly end during the show; the others end a
// program by default and are not sent to ask for one (SIGQUIT, the user's own, the timers',
// the CPU limit): they end it at once, as they would, the leftovers removed first.
constexpr int EndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

bool AsksForAnOrderlyEnd(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

volatile std::sig_atomic_t CurrentMode = AtOnce;
volatile std::sig_atomic_t ModeBeforeChild = AtOnce;
volatile std::sig_atomic_t ChildGroup = 0;  // 0: not known yet
// The first signal that came while the child ran; the program ends by it afterwards.
volatile std::sig_atomic_t ChildEndSignal = 0;
// Signals of each kind that asked for an orderly end.
volatile std::sig_atomic_t Requests[NSIG] = {};
volatile std::sig_atomic_t OutputClosed = 0;
volatile std::sig_atomic_t ShowGroup = 0;

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : EndingSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGPIPE);
  return set;
}

sigset_t MaskBeforeHold;

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // The handlers never run inside one another.
  action.sa_mask = HandledSignals();
  // Interrupted system calls go on; the show notices a request at its next wait.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Removes the leftovers and lets the signal do what it would have done without us.
[[noreturn]] void EndBy(int signal) {
  RemoveLeftovers();
  if (ShowGroup > 0) {
    // The show's processes go first, and are waited for: the scout, and what a killed one
    // left, which came to this process.
    kill(-ShowGroup, SIGKILL);
    while (waitpid(-ShowGroup, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
  SetAction(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: every one of these signals ends a program by default
}

void OnSignal(int signal) {
  const int savedErrno = errno;
  switch (CurrentMode) {
    case Child: {
      // A second signal of a kind is not left to a child that may ignore it.
      const bool again = ChildEndSignal == signal;
      if (ChildEndSignal == 0) ChildEndSignal = signal;
      if (ChildGroup > 0) kill(-ChildGroup, again ? SIGKILL : signal);
      break;
    }
    case Orderly:
      if (!AsksForAnOrderlyEnd(signal) || Requests[signal] > 0) EndBy(signal);
      Requests[signal] = 1;
      RequestAbort(128 + signal);
      break;
    default:
      EndBy(signal);
  }
  errno = savedErrno;
}

// SIGPIPE comes from a write to any pipe whose reader has gone; only standard output's
// matters here. Its write end then polls as an error.
void OnBrokenPipe(int) {
  const int savedErrno = errno;
  pollfd out = {STDOUT_FILENO, 0, 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0) {
    OutputClosed = 1;
    if (CurrentMode == Orderly) RequestAbort(ClosedOutputExitCode);
    if (CurrentMode == AtOnce) {
      RemoveLeftovers();
      _exit(ClosedOutputExitCode);
    }
  }
  errno = savedErrno;
}

}  // namespace

void InstallExitSignals() {
  CurrentMode = AtOnce;
  for (const int signal : EndingSignals) SetAction(signal, OnSignal);
  // With a handler rather than SIG_IGN the child program gets the default action back
  // at its exec.
  SetAction(SIGPIPE, OnBrokenPipe);
  // A write past the file size limit fails (EFBIG) as on a full disk, instead of ending the
  // program with its leftovers in place.
  SetAction(SIGXFSZ, SIG_IGN);
}

void IgnoreEndingSignals() {
  for (const int signal : EndingSignals) SetAction(signal, SIG_IGN);
  SetAction(SIGPIPE, SIG_IGN);
}

void DefaultSignals() {
  for (const int signal : EndingSignals) SetAction(signal, SIG_DFL);
  SetAction(SIGPIPE, SIG_DFL);
  SetAction(SIGXFSZ, SIG_DFL);
}

void InstallAbortSignals() {
  for (auto& requests : Requests) requests = 0;
  CurrentMode = Orderly;
}

void KillShowGroupOnEnd(int group) {
  ShowGroup = group;
}

bool StandardOutputClosed() {
  return OutputClosed != 0;
}

namespace internal {

void ChildStarting() {
  const sigset_t set = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &set, &MaskBeforeHold);
  // Another thread may take a signal meant for the process: it finds the child coming.
  ModeBeforeChild = CurrentMode;
  ChildEndSignal = 0;
  ChildGroup = 0;
  CurrentMode = Child;
}

void ChildSignals(sigset_t& defaults, sigset_t& mask) {
  defaults = HandledSignals();
  sigaddset(&defaults, SIGXFSZ);
  mask = MaskBeforeHold;
}

void ChildStarted(int pid) {
  ChildGroup = pid;
  // A signal taken before the child was known is passed on now.
  if (ChildEndSignal != 0) kill(-pid, ChildEndSignal);
  pthread_sigmask(SIG_SETMASK, &MaskBeforeHold, nullptr);
}

void ChildEnded() {
  const sigset_t set = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const pid_t group = ChildGroup;
  ChildGroup = 0;
  CurrentMode = ModeBeforeChild;
  const int signal = ChildEndSignal;
  ChildEndSignal = 0;
  pthread_sigmask(SIG_SETMASK, &MaskBeforeHold, nullptr);
  if (signal == 0) return;
  // The child has gone; whatever it started and left in its group goes too, and is waited
  // for (this process is their subreaper while the child runs) before the program goes.
  if (group > 0) {
    kill(-group, SIGKILL);
    while (waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
  EndBy(signal);
}

}  // namespace internal
}  // namespace platform
