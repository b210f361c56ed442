#include "machine/machine.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <limits>

#include "machine/heap.h"
#include "machine/hooks.h"
#include "machine/output_errors.h"
#include "machine/output_file.h"
#include "machine/vga.h"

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
  char Scene = 0;
  WaitingTest Waiting;
  // Whether the show has waited since Boot. The real clock starts at the first wait, as the
  // virtual one does: the time spent at the prompt and in the start-up is none of the show's.
  bool Waited = false;
  Time WaitingFor = 0;                    // the moment the host's wait is for
  ShowPoint End{ShowPoint::Kind::Never};  // where the show ends early (a moment once known)
  bool EndReached = false;
};
// A stretch of the show that runs unseen and unheard, and what it must hand over at its end.
struct QuietStretch {
  bool Active = false;
  ShowPoint Until;
  Time EndedAt = -1;
  bool FromStart = false;  // begun before the show's first wait (--from)
  // The latest frame, when it may be the one on display at the end.
  bool HaveFrame = false;
  std::uint64_t FrameNumber = 0;
  std::vector<std::uint8_t> Pixels, Dac;
  // Timeline lines of the current moment: a point reached later in the same moment keeps them.
  Time LinesAt = -1;
  std::vector<std::string> Lines;
};

Machine TheMachine;
QuietStretch TheQuiet;
volatile std::sig_atomic_t AbortCode = -1;
internal::ClockGate CheckpointGate = nullptr;
internal::ClockGate HorizonGate = nullptr;
internal::SceneReport ReportScene = nullptr;
internal::PositionReport ReportPosition = nullptr;

Time RealNow() {
  if (!TheMachine.Waited) return 0;
  return TimeOf(SteadyClock::now() - TheMachine.Origin);
}

void SleepUntil(Time t) {
  // A quiet stretch runs on the show's own time, on either clock: as fast as it can, and
  // exactly as the virtual clock runs it.
  TheMachine.VirtualNow = std::max(TheMachine.VirtualNow, t);
  if (!TheMachine.RealClock || TheQuiet.Active) return;
  TheMachine.WaitingFor = t;
  internal::SleepUntil(TheMachine.Origin + SpanOf(t));
}

// When the retrace after the one now showing begins.
Time NextFrameStart() {
  const Machine& m = TheMachine;
  return m.InRetrace ? m.NextRetraceStart + FramePeriod : m.NextRetraceStart;
}

void EndQuiet(Time at) {
  QuietStretch& q = TheQuiet;
  q.Active = false;
  // A show started at a point makes its outputs there.
  if (q.FromStart) OpenOutputs();
  q.EndedAt = at;
  TheMachine.VirtualNow = std::max(TheMachine.VirtualNow, at);
  // On the real clock the stretch took no time of the show's: it goes on from `at`.
  if (TheMachine.RealClock) {
    TheMachine.Waited = true;
    TheMachine.Origin = SteadyClock::now() - SpanOf(at);
  }
  // The frame on display at `at`, unless a retrace begins right then and brings its own.
  if (q.HaveFrame && NextFrameStart() != at) {
    for (auto& sink : TheMachine.Sinks)
      sink->ShowFrame(q.FrameNumber, q.Pixels.data(), q.Dac.data());
  }
  q.HaveFrame = false;
  internal::EndSoundQuiet(at);
  if (q.LinesAt == at) {
    for (const std::string& line : q.Lines) WriteTimeline(line);
  }
  q.Lines.clear();
}

bool PointReached(const ShowPoint& point) {
  switch (point.What) {
    case ShowPoint::Kind::Moment:
      return Now() >= point.At;
    case ShowPoint::Kind::Position: {
      const MusicPositionRecord& p = MusicPosition();
      return p.Order > point.Order || (p.Order == point.Order && p.Row >= point.Row);
    }
    case ShowPoint::Kind::Scene:
      return TheMachine.Scene >= point.Scene;
    case ShowPoint::Kind::Never:
      return false;
  }
  return false;
}

// A quiet stretch up to a position or a scene ends as the show gets there; an end point
// that is a position or a scene becomes the moment it is reached, once the show is seen.
void EndQuietIfReached(ShowPoint::Kind kind) {
  const QuietStretch& q = TheQuiet;
  if (q.Active && q.Until.What == kind && PointReached(q.Until)) EndQuiet(Now());
  ShowPoint& end = TheMachine.End;
  if (!q.Active && end.What == kind && PointReached(end)) end = {ShowPoint::Kind::Moment, Now()};
}

void ProcessRetraceEdge() {
  Machine& m = TheMachine;
  if (m.InRetrace) {
    m.InRetrace = false;
    internal::SetRetrace(false);
    return;
  }
  // On the real clock a show that was held up has missed the retraces in between, as on
  // the real card: go on with the latest one. A quiet stretch misses none: it runs the show
  // as a whole run does, as fast as it can.
  if (m.RealClock && !TheQuiet.Active) {
    const Time late = RealNow() - m.NextRetraceStart;
    if (late > FramePeriod) {
      const Time missed = late / FramePeriod;
      m.NextRetraceStart += missed * FramePeriod;
      m.Frame += static_cast<std::uint64_t>(missed);
    }
  }
  ++m.Frame;
  m.InRetrace = true;
  internal::SetRetrace(true);
  QuietStretch& q = TheQuiet;
  if (q.Active) {
    // Only a frame that can still be on display when the quiet ends is kept.
    const bool last =
        q.Until.What != ShowPoint::Kind::Moment || m.NextRetraceStart + FramePeriod > q.Until.At;
    if (last && q.Until.What != ShowPoint::Kind::Never && CurrentMode() == 0x13) {
      q.HaveFrame = true;
      q.FrameNumber = m.Frame;
      q.Pixels.assign(VideoRam, VideoRam + 64000);
      q.Dac.assign(DacLevels(), DacLevels() + 768);
    }
  } else {
    internal::SnapshotFrame(m.Frame);
  }
  for (auto& sink : m.Sinks) sink->Poll();
}

}  // namespace

namespace internal {
std::vector<std::unique_ptr<FrameSink>>& Sinks() {
  return TheMachine.Sinks;
}

void ReplaceOutputs(std::vector<std::unique_ptr<FrameSink>> sinks,
                    std::unique_ptr<AudioOutput> audio) {
  TheMachine.Sinks = std::move(sinks);
  TheMachine.Audio = std::move(audio);
  SetAudioOutput(TheMachine.Audio.get());
}

Time WaitingFor() {
  return TheMachine.WaitingFor;
}

void HoldRealClock(std::chrono::steady_clock::duration held) {
  TheMachine.Origin += held;
}

void SetClockGates(ClockGate checkpoint, ClockGate horizon) {
  CheckpointGate = checkpoint;
  HorizonGate = horizon;
}

void SetReports(SceneReport scene, PositionReport position) {
  ReportScene = scene;
  ReportPosition = position;
}

void PositionChanged() {
  if (ReportPosition) ReportPosition(MusicPosition(), Now());
  EndQuietIfReached(ShowPoint::Kind::Position);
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
  m.Scene = 0;
  m.Waiting = {};
  m.Waited = false;
  m.End = {ShowPoint::Kind::Never};
  m.EndReached = false;
  TheQuiet = QuietStretch{};
  AbortCode = -1;
  internal::ResetVga();
  internal::ResetSound(m.Audio.get(), config.Unheard && !m.Audio);
  HeapReset(config.HeapSize);
}

void Shutdown() {
  Machine& m = TheMachine;
  internal::ResetSound(nullptr);
  for (auto& sink : m.Sinks) sink->Finish();
  if (m.Audio) m.Audio->Finish();
  m.Sinks.clear();
  m.Audio.reset();
  std::string error;
  if (m.Timeline.File()) {
    if (m.Timeline.Commit(error)) {
      internal::NoteKeptEarly(internal::Quoted(m.Timeline.Path()));
    } else {
      internal::ReportOutputError(error);
    }
  }
  m.Timeline.Discard();
  m.TimelineWanted = false;
  internal::SayKeptOutputs();
}

namespace {

void OpenTimeline() {
  Machine& m = TheMachine;
  if (!m.TimelineWanted || m.Timeline.File()) return;
  std::string error;
  if (!m.Timeline.OpenFile(error)) {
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
  return TheMachine.RealClock && !TheQuiet.Active ? RealNow() : TheMachine.VirtualNow;
}

std::uint64_t FrameNumber() {
  return TheMachine.Frame;
}

void Idle() {
  if (AbortCode >= 0) throw Abort{AbortCode};
  Machine& m = TheMachine;
  if (!m.Waited) {
    m.Waited = true;
    m.Origin = SteadyClock::now();
  }
  const Time retraceEdge = m.InRetrace ? m.NextRetraceStart + RetraceLength : m.NextRetraceStart;
  const Time soundEvent = internal::NextSoundEvent();
  const Time next = std::min(retraceEdge, soundEvent);
  if (CheckpointGate) CheckpointGate(next);
  QuietStretch& q = TheQuiet;
  if (q.Active && q.Until.What == ShowPoint::Kind::Moment && next >= q.Until.At) {
    EndQuiet(q.Until.At);
  }
  // Past the end point nothing more happens: what is due at the point itself (the retrace
  // that begins then) still does.
  if (m.End.What == ShowPoint::Kind::Moment && !q.Active && next > m.End.At) {
    m.VirtualNow = std::max(m.VirtualNow, m.End.At);
    m.EndReached = true;
    throw Abort{0};
  }
  if (HorizonGate) HorizonGate(next);
  // A player event at the same moment as a retrace edge comes first.
  if (soundEvent <= retraceEdge) {
    SleepUntil(soundEvent);
    internal::ProcessSoundEvent();
    return;
  }
  SleepUntil(retraceEdge);
  if (m.InRetrace) m.NextRetraceStart += FramePeriod;
  ProcessRetraceEdge();
}

void RunQuietUntil(ShowPoint until) {
  QuietStretch& q = TheQuiet;
  // On the real clock the stretch starts from the moment the show is at.
  if (TheMachine.RealClock) TheMachine.VirtualNow = std::max(TheMachine.VirtualNow, Now());
  q = QuietStretch{};
  q.FromStart = !TheMachine.Waited;
  q.Active = true;
  q.Until = until;
  if (until.What != ShowPoint::Kind::Moment && PointReached(until)) EndQuiet(Now());
}

void SetEndPoint(ShowPoint end) {
  TheMachine.End = end;
  if (end.What != ShowPoint::Kind::Moment && !TheQuiet.Active && PointReached(end)) {
    TheMachine.End = {ShowPoint::Kind::Moment, Now()};
  }
}

bool EndPointReached() {
  return TheMachine.EndReached;
}

namespace internal {
void RetargetQuiet(ShowPoint until) {
  QuietStretch& q = TheQuiet;
  if (!q.Active) return RunQuietUntil(until);
  q.Until = until;
  q.FromStart = false;
  if (until.What != ShowPoint::Kind::Moment && PointReached(until)) EndQuiet(Now());
}
}  // namespace internal

bool Quiet() {
  return TheQuiet.Active;
}

bool QuietFromStart() {
  return TheQuiet.Active && TheQuiet.FromStart;
}

Time QuietEndedAt() {
  return TheQuiet.Active ? -1 : TheQuiet.EndedAt;
}

void MarkScene(char scene) {
  TheMachine.Scene = scene;
  if (ReportScene) ReportScene(scene, Now());
  EndQuietIfReached(ShowPoint::Kind::Scene);
}

char CurrentScene() {
  return TheMachine.Scene;
}

void SetWaitingTest(const std::string& test, const std::string& place) {
  TheMachine.Waiting.Test = test;
  TheMachine.Waiting.Place = place;
}

const WaitingTest& CurrentWaitingTest() {
  return TheMachine.Waiting;
}

int AbortRequested() {
  return AbortCode;
}

void RequestAbort(int exitCode) {
  if (AbortCode < 0) AbortCode = exitCode;
}

bool TimelineEnabled() {
  return TheMachine.TimelineWanted;
}

void WriteTimeline(const std::string& line) {
  Machine& m = TheMachine;
  if (!m.TimelineWanted) return;
  QuietStretch& q = TheQuiet;
  if (q.Active) {
    if (q.Until.What == ShowPoint::Kind::Never) return;
    if (q.LinesAt != Now()) q.Lines.clear();
    q.LinesAt = Now();
    q.Lines.push_back(line);
    return;
  }
  OpenTimeline();
  std::FILE* file = m.Timeline.File();
  if (!file) return;
  // Each line reaches the file at once, so a timeline cut short by a full disk is noticed
  // at the line that did not fit.
  if (std::fputs(line.c_str(), file) < 0 || std::fputc('\n', file) == EOF ||
      std::fflush(file) != 0) {
    const std::string error =
        internal::WithErrno("cannot write the timeline " + internal::Quoted(m.Timeline.Path()));
    m.TimelineWanted = false;
    m.Timeline.Discard();
    internal::ReportOutputError(error);
  }
}

}  // namespace platform
