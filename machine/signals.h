// How INTRO ends on a signal. Every way out removes the leftovers (machine/leftovers.h)
// and leaves no child program running.
//
// - SIGINT, SIGTERM and SIGHUP while the show plays ask for an orderly end (the credits),
//   with exit code 128 + the signal. A second one of a kind, and at any time SIGQUIT and
//   the other signals that end a program by default and can be caught (SIGUSR1, SIGUSR2,
//   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU), end the program at once by the signal's own
//   default action, the leftovers removed first.
// - SIGXFSZ is ignored: a write past the file size limit fails as on a full disk.
// - Before the show (the prompt, the checks, the loading) there is nothing to end in order:
//   these signals end the program at once in the same way.
// - While the child program runs, the signal goes on to it (a second of a kind kills it),
//   and the program ends as above once the child has ended.
// - A write to a closed standard output (its reader gone) ends the program with exit code
//   141 and no message: in order during the show, at once before it. A closed pipe that is
//   not standard output (a stream output) is left to the code that wrote to it.
#pragma once

#include <signal.h>

namespace platform {

// Installs the handlers; until InstallAbortSignals, a signal ends the program at once.
// Call first thing, before anything is written or a child runs.
void InstallExitSignals();
// From now on SIGINT, SIGTERM and SIGHUP ask for an orderly end of the show.
void InstallAbortSignals();
// In the show's own processes, which follow their socket: every signal above is ignored,
// as the viewer's process ends the show on it.
void IgnoreEndingSignals();
// In a process forked to do one job of its own (the window's GPU probe): every signal
// above has its default action back, so that none of them removes the program's leftovers
// from there.
void DefaultSignals();

// The show's processes run in the process group `group` (0: none any more): an end at
// once kills that group first, so that none of them, a stopped one included, outlives the
// program.
void KillShowGroupOnEnd(int group);

// Whether a write found standard output closed; the program should then end with 141.
bool StandardOutputClosed();
inline constexpr int ClosedOutputExitCode = 141;

namespace internal {
// RunChildProgram's side. Just before the fork: signals are held back in this thread until
// the child is known, so that none is lost or handled in the child before its exec.
void ChildStarting();
// What the child starts with: `defaults` at their default actions, `mask` held back (what
// this thread held before ChildStarting).
void ChildSignals(sigset_t& defaults, sigset_t& mask);
// The child `pid` (the leader of its own process group) runs: signals go on to its group.
void ChildStarted(int pid);
// The child has been waited for, or could not be made. A signal that came meanwhile ends
// the program here.
void ChildEnded();
}  // namespace internal

}  // namespace platform
