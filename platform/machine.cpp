/*
 * Drives a simulated machine one event at a time: each Idle call waits for the nearer of the next
 * player event and the next retrace edge, then handles just that one. All state but the abort code
 * sits in one Machine object, which Boot sets up after Shutdown has finished the previous run's
 * outputs. Time comes either from the steady clock or from a virtual counter that jumps to each
 * event, so both share the same loop. Abort requests are merely recorded, and Idle later throws
 * them as an exception.
 */
#include "platform/machine.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <limits>

#include "platform/heap.h"
#include "platform/internal.h"
#include "platform/output_errors.h"
#include "platform/output_file.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Machine {
  bool RealClock = false;
  SteadyClock::time_point Origin;
  Time VirtualNow = 0;
  std::uint64_t Frame = 0;  // retraces begun
  bool InRetrace = false;
  Time NextRetraceStart = FramePeriod;
  std::vector<std::unique_ptr<FrameSink>> Sinks;
  std::unique_ptr<AudioOutput> Audio;
  OutputFile Timeline;
  bool TimelineWanted = false;  // a timeline was asked for and has not failed
};

Machine TheMachine;
// A signal handler may set this through RequestAbort, hence the type. -1 means no request, because
// 0 is a valid exit code.
volatile std::sig_atomic_t AbortCode = -1;

Time RealNow() {
  const auto elapsed = SteadyClock::now() - TheMachine.Origin;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() *
         TimeUnitsPerSecond / 1'000'000'000;
}

void SleepUntil(Time t) {
  if (!TheMachine.RealClock) {
    // Virtual time never runs backwards: at 500, a wait until 400 leaves it at 500.
    TheMachine.VirtualNow = std::max(TheMachine.VirtualNow, t);
    return;
  }
  const auto ns = std::chrono::nanoseconds(t * 1'000'000'000 / TimeUnitsPerSecond);
  internal::SleepUntil(TheMachine.Origin + ns);
}

void ProcessRetraceEdge() {
  Machine& m = TheMachine;
  if (m.InRetrace) {
    m.InRetrace = false;
    internal::SetRetrace(false);
    return;
  }
  // On the real clock a show that was held up has missed the retraces in between, as on
  // the real card: go on with the latest one.
  if (m.RealClock) {
    const Time late = RealNow() - m.NextRetraceStart;
    if (late > FramePeriod) {
      // If the show is 2.5 periods late, missed is 2: start and frame number both move on by 2,
      // and the increment below counts the retrace shown now.
      const Time missed = late / FramePeriod;
      m.NextRetraceStart += missed * FramePeriod;
      m.Frame += static_cast<std::uint64_t>(missed);
    }
  }
  ++m.Frame;
  m.InRetrace = true;
  internal::SetRetrace(true);
  internal::SnapshotFrame(m.Frame);
  for (auto& sink : m.Sinks) sink->Poll();
}

}  // namespace

namespace internal {
std::vector<std::unique_ptr<FrameSink>>& Sinks() {
  return TheMachine.Sinks;
}
}  // namespace internal

void Boot(MachineConfig config) {
  Shutdown();
  Machine& m = TheMachine;
  m.RealClock = config.RealClock;
  m.Origin = SteadyClock::now();
  m.VirtualNow = 0;
  m.Frame = 0;
  m.InRetrace = false;
  m.NextRetraceStart = FramePeriod;
  m.Sinks = std::move(config.Sinks);
  m.Audio = std::move(config.Audio);
  m.Timeline = OutputFile(config.TimelinePath);
  m.TimelineWanted = !config.TimelinePath.empty();
  // Cleared after Shutdown, since an output error reported there asks for an abort that must not
  // end the new run.
  AbortCode = -1;
  internal::ResetVga();
  internal::ResetSound(m.Audio.get());
  HeapReset(config.HeapSize);
}

void Shutdown() {
  Machine& m = TheMachine;
  // The player lets go of the audio output before it is finished and destroyed below.
  internal::ResetSound(nullptr);
  for (auto& sink : m.Sinks) sink->Finish();
  if (m.Audio) m.Audio->Finish();
  m.Sinks.clear();
  m.Audio.reset();
  std::string error;
  if (m.Timeline.File() && !m.Timeline.Commit(error)) internal::ReportOutputError(error);
  m.Timeline.Discard();
  m.TimelineWanted = false;
}

namespace {

void OpenTimeline() {
  Machine& m = TheMachine;
  if (!m.TimelineWanted || m.Timeline.File()) return;
  std::string error;
  if (!m.Timeline.OpenFile(error)) {
    // Stops later lines from trying again, so the failure is reported once.
    m.TimelineWanted = false;
    internal::ReportOutputError(error);
  }
}

}  // namespace

void OpenOutputs() {
  Machine& m = TheMachine;
  for (auto& sink : m.Sinks) sink->Open();
  if (m.Audio) m.Audio->Open();
  OpenTimeline();
}

Time Now() {
  return TheMachine.RealClock ? RealNow() : TheMachine.VirtualNow;
}

std::uint64_t FrameNumber() {
  return TheMachine.Frame;
}

void Idle() {
  if (AbortCode >= 0) throw Abort{AbortCode};
  Machine& m = TheMachine;
  // While a retrace is active, NextRetraceStart still holds that retrace's own start, so its end
  // lies RetraceLength later.
  const Time retraceEdge = m.InRetrace ? m.NextRetraceStart + RetraceLength : m.NextRetraceStart;
  const Time soundEvent = internal::NextSoundEvent();
  // A player event at the same moment as a retrace edge comes first.
  if (soundEvent <= retraceEdge) {
    SleepUntil(soundEvent);
    internal::ProcessSoundEvent();
    return;
  }
  SleepUntil(retraceEdge);
  // Must precede ProcessRetraceEdge, which clears InRetrace. With period P and length L the edges
  // fall at P, P+L, 2P, 2P+L.
  if (m.InRetrace) m.NextRetraceStart += FramePeriod;
  ProcessRetraceEdge();
}

void RequestAbort(int exitCode) {
  // The first request wins: after SIGINT has asked for 130, closing the window with 0 changes
  // nothing.
  if (AbortCode < 0) AbortCode = exitCode;
}

bool AbortRequested() {
  return AbortCode >= 0;
}

bool TimelineEnabled() {
  return TheMachine.TimelineWanted;
}

void WriteTimeline(const std::string& line) {
  Machine& m = TheMachine;
  OpenTimeline();
  std::FILE* file = m.Timeline.File();
  if (!file) return;
  // Each line reaches the file at once, so a timeline cut short by a full disk is noticed
  // at the line that did not fit.
  if (std::fputs(line.c_str(), file) < 0 || std::fputc('\n', file) == EOF ||
      std::fflush(file) != 0) {
    const std::string error =
        internal::WithErrno("cannot write the timeline '" + m.Timeline.Path() + "'");
    m.TimelineWanted = false;
    m.Timeline.Discard();
    internal::ReportOutputError(error);
  }
}

}  // namespace platform
