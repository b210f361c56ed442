#include "show/viewer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "outputs/outputs.h"
#include "show/credits.h"
#include "show/options.h"
#include "show/startup.h"

namespace {

using platform::FramePeriod;
using platform::Time;
using platform::UnitsPerSample;
using Kind = platform::ViewerCommand::Kind;

// How long a paused viewer sleeps between looks at the window.
constexpr int PausedWaitMs = 20;
// The stream runs this far past what the viewer needs, and is told on only once it has
// got there: a message every few frames wakes it, not one every turn.
constexpr Time HorizonStep = 8 * FramePeriod;
// A stream lost before it sent anything is made anew this many times before the show gives
// up (the checkpoint it came from may have been going at the time).
constexpr int MostLosses = 3;

Time SteadyNow() {
  return ViewerClockAt(std::chrono::steady_clock::now());
}

std::int64_t SampleAtOrAfter(Time at) {
  return (at + UnitsPerSample - 1) / UnitsPerSample;
}

}  // namespace

Time ViewerClockAt(std::chrono::steady_clock::time_point moment) {
  static const auto origin = std::chrono::steady_clock::now();
  return platform::TimeOf(moment - origin);
}

Viewer::Viewer(platform::ShowProcesses& processes, platform::FrameSink& window,
               std::unique_ptr<platform::AudioDevice> audio, RealClock clock)
    : processes_(processes),
      window_(window),
      audio_(std::move(audio)),
      clock_(clock ? clock : SteadyNow),
      latency_(audio_ ? platform::QueueLatency(*audio_) : platform::SdlLatency),
      playback_(audio_ ? audio_->ChunkFrames() : 512, audio_ ? audio_->OutputDelay() : 0) {}

Time Viewer::End() const {
  return std::min(stop_,
                  processes_.Ended() ? processes_.EndTime() : std::numeric_limits<Time>::max());
}

Time Viewer::ShowTime() {
  if (seeking_) return target_;
  if (paused_) return pausedAt_;
  Time t;
  if (audio_) {
    std::int64_t heard = 0;
    if (handed_ > 0) {
      heard = audio_->QueuedFrames() == 0 ? handed_
              : playback_.Known() ? std::clamp<std::int64_t>(playback_.FrameAt(Now()), 0, handed_)
                                  : 0;
    }
    t = (base_ + heard) * UnitsPerSample;
  } else {
    t = anchorShow_ + (Now() - anchorReal_);
  }
  return std::min(t, End());
}

void Viewer::Begin(Time at, bool paused, std::optional<Time> clockStart) {
  paused_ = paused;
  // The stream is asked for first: its process makes the first frame while the window opens.
  // The scout's first checkpoint, at the show's start, is taken in for it.
  processes_.Update(0);
  Seek(at);
  if (at == 0 && !paused) clockStart_ = clockStart;
  window_.ModeSet(0x13);
}

void Viewer::Apply(const platform::ViewerCommand& command) {
  if (over_) return;
  switch (command.What) {
    case Kind::TogglePause:
      if (paused_) {
        Resume();
      } else {
        Pause();
      }
      SayPause();
      break;
    case Kind::Seek:
      Seek(ShowTime() + command.Seconds * platform::TimeUnitsPerSecond);
      SayWhere(ShowTime());
      break;
    case Kind::PreviousScene:
      SeekScene(-1);
      SayWhere(ShowTime());
      break;
    case Kind::NextScene:
      SeekScene(1);
      SayWhere(ShowTime());
      break;
    case Kind::Start:
      Seek(0);
      SayWhere(ShowTime());
      break;
    case Kind::StepForward:
      Step(1);
      break;
    case Kind::StepBack:
      Step(-1);
      break;
    case Kind::Screenshot:
      Screenshot();
      break;
    case Kind::Quit:
      platform::RequestAbort(0);
      break;
    case Kind::ToggleMute:
      SetVolume(volume_, !muted_);
      Say(muted_ ? "Mute" : "Volume " + std::to_string(volume_) + "%");
      break;
    case Kind::Volume:
      SetVolume(std::clamp(volume_ + command.Percent, 0, 100), muted_);
      Say("Volume " + std::to_string(volume_) + "%" + (muted_ ? " (muted)" : ""));
      break;
    case Kind::ToggleLoop:
      loop_ = !loop_;
      Say(loop_ ? "Loop: on" : "Loop: off");
      break;
    case Kind::ToggleHelp:
      help_ = !help_;
      break;
    case Kind::ToggleStudy:
      study_ = !study_;
      break;
  }
}

void Viewer::Say(std::string text) {
  message_ = std::move(text);
  messageAt_ = Now();
  barAt_ = -1;
}

// Where a seek went: its time, its scene and the seek bar.
void Viewer::SayWhere(Time at) {
  if (over_) return;
  const char scene = platform::SceneAt(processes_.Scenes(), at);
  std::string text = platform::ClockText(at);
  if (processes_.Ended()) text += " / " + platform::ClockText(processes_.EndTime());
  text += "  scene ";
  text += scene ? scene : '-';
  Say(text);
  // The bar needs the show's length, which the scout knows once it has run to the end.
  if (processes_.Ended() && processes_.EndTime() > 0) {
    barAt_ = static_cast<double>(at) / static_cast<double>(processes_.EndTime());
  }
}

void Viewer::SayPause() {
  const Time at = ShowTime();
  std::string text(1, paused_ ? platform::PauseSymbol : platform::PlaySymbol);
  text += " " + platform::ClockText(at);
  if (processes_.Ended()) text += " / " + platform::ClockText(processes_.EndTime());
  Say(text);
}

void Viewer::Seek(Time at) {
  at = std::max<Time>(at, 0);
  if (at >= End()) {
    // Past the last moment of the show: its ending, or its start again when it loops.
    if (!loop_) {
      over_ = true;
      return;
    }
    at = 0;
  }
  if (stream_ && !processes_.CanStream(at)) {
    // Nothing is left to replay from: the stream there is kept.
    if (!toldNoSeeking_) {
      std::fputs("intro: seeking is unavailable: the show's processes for it have gone\n", stderr);
      toldNoSeeking_ = true;
    }
    return;
  }
  framesShown_ = 0;
  clockStart_.reset();
  stream_.reset();
  frames_.clear();
  samples_.clear();
  bufferStart_ = SampleAtOrAfter(at);
  if (audio_) audio_->Clear();
  base_ = bufferStart_;
  handed_ = 0;
  playback_.Reset();
  seeking_ = true;
  target_ = at;
  if (paused_) pausedAt_ = at;
  if (at < FramePeriod && displayed_) {
    // Before the first retrace the show has drawn nothing: the window is black, as at the
    // start, also while paused there.
    displayed_.reset();
    static const std::array<std::uint8_t, 64000> nothing{};
    static const std::array<std::uint8_t, 768> black{};
    window_.ShowFrame(0, nothing.data(), black.data());
  }
  StartStream();
}

void Viewer::StartStream() {
  if (stream_ || !seeking_ || !processes_.Covers(target_)) return;
  stream_ = processes_.StreamFrom(target_);
  if (stream_) {
    stream_->SetHorizon(target_ + latency_ + 2 * FramePeriod);
  } else if (!processes_.CanStream(target_)) {
    std::fputs("intro: the show cannot go on: its processes have gone\n", stderr);
    failed_ = over_ = true;
  }
}

void Viewer::StreamLost() {
  // Lost before it sent anything: it may have come from a checkpoint that was going.
  losses_ = seeking_ ? losses_ + 1 : 1;
  stream_.reset();
  if (losses_ > MostLosses) {
    std::fputs("intro: the show cannot go on: its processes have gone\n", stderr);
    failed_ = over_ = true;
    return;
  }
  // A new stream from the latest checkpoint at or before the moment, which goes on there.
  Seek(ShowTime());
}

void Viewer::SeekScene(int direction) {
  const auto& scenes = processes_.Scenes();
  if (scenes.empty()) return;
  const std::size_t target = platform::SceneKeyTarget(scenes, ShowTime(), direction);
  if (target < scenes.size()) {
    Seek(scenes[target].At);
  } else if (processes_.Ended()) {
    Seek(processes_.EndTime());  // the ending
  }
}

void Viewer::Pause() {
  if (paused_) return;
  clockStart_.reset();
  if (audio_ && !seeking_ && handed_ > 0) {
    // The first sample the device has not played: the music resumes from there.
    pausedAt_ = (base_ + Played()) * UnitsPerSample;
  } else {
    pausedAt_ = ShowTime();
    pausedAt_ -= pausedAt_ % UnitsPerSample;
  }
  paused_ = true;
  // The music stops at once; what was queued and not heard is played on resuming.
  if (audio_) audio_->Clear();
  base_ = pausedAt_ / UnitsPerSample;
  handed_ = 0;
  playback_.Reset();
}

void Viewer::Resume() {
  if (!paused_) return;
  paused_ = false;
  framesShown_ = 0;
  anchorShow_ = pausedAt_;
  anchorReal_ = Now();
  base_ = SampleAtOrAfter(pausedAt_);
  handed_ = 0;
  playback_.Reset();
  DropAudioBefore(base_);
}

void Viewer::Step(int direction) {
  Pause();
  // The frame on display, or the one a seek on its way is going to show.
  const std::uint64_t shown = seeking_     ? static_cast<std::uint64_t>(target_ / FramePeriod)
                              : displayed_ ? displayed_->Number
                                           : 0;
  std::uint64_t to = shown;
  if (direction > 0) {
    const Time next = static_cast<Time>(shown + 1) * FramePeriod;
    if (next < End()) {
      to = shown + 1;
      if (seeking_) {
        Seek(next);
      } else {
        pausedAt_ = next;
        DropAudioBefore(SampleAtOrAfter(next));
      }
    }
  } else if (shown > 1) {
    to = shown - 1;
    Seek(static_cast<Time>(to) * FramePeriod);
  }
  Say(std::string(1, platform::PauseSymbol) + " frame " + std::to_string(to));
}

void Viewer::Screenshot() {
  if (!displayed_) {
    Say("No frame to save: nothing is on display yet");
    return;
  }
  const std::string name = platform::FrameFileName(displayed_->Number);
  std::string error;
  if (platform::SaveFramePng(name, displayed_->Pixels(), displayed_->Dac(), error)) {
    std::fputs(platform::SavedFrameLine(displayed_->Number, name).c_str(), stdout);
    std::fflush(stdout);
    Say("Saved " + name);
  } else {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    Say("Not saved: " + error);
  }
}

// The volume is heard as its cube, as mpv's is, so that each step sounds alike. What is
// queued and not yet taken by the device is handed over again at the new volume, so the
// change is heard at once.
void Viewer::SetVolume(int volume, bool muted) {
  volume_ = volume;
  muted_ = muted;
  if (audio_ && !paused_ && !seeking_ && handed_ > 0) handed_ -= audio_->ClearQueued();
}

void Viewer::DropAudioBefore(std::int64_t sample) {
  while (bufferStart_ < sample && !samples_.empty()) {
    samples_.pop_front();
    samples_.pop_front();
    ++bufferStart_;
  }
  if (samples_.empty()) bufferStart_ = std::max(bufferStart_, sample);
}

void Viewer::Receive() {
  platform::StreamEvent event;
  while (stream_ && stream_->Receive(event, 0)) {
    if (event.What == platform::StreamEvent::Kind::End && event.Lost) {
      StreamLost();
      continue;
    }
    if (seeking_) {
      seeking_ = false;
      anchorShow_ = target_;
      anchorReal_ = Now();
      if (clockStart_) anchorReal_ = std::max(*clockStart_, anchorReal_ - FramePeriod);
      clockStart_.reset();
    }
    switch (event.What) {
      case platform::StreamEvent::Kind::Frame:
        frames_.push_back(std::move(event.Frame));
        break;
      case platform::StreamEvent::Kind::Audio: {
        const std::int64_t first = event.At / UnitsPerSample;
        if (samples_.empty()) bufferStart_ = first;
        // Samples before the buffer's start were stepped over.
        const std::int64_t skip = std::clamp<std::int64_t>(
            bufferStart_ + static_cast<std::int64_t>(samples_.size() / 2) - first, 0,
            static_cast<std::int64_t>(event.Samples.size() / 2));
        samples_.insert(samples_.end(), event.Samples.begin() + 2 * skip, event.Samples.end());
        break;
      }
      case platform::StreamEvent::Kind::End:
        // The scout tells the end, unless it has gone before: the stream's end is the same.
        processes_.EndSeen(event.At, event.ExitCode, event.Normal);
        break;
    }
  }
}

void Viewer::Present() {
  const Time now = ShowTime();
  bool changed = false;
  while (!frames_.empty() && frames_.front()->At() <= now) {
    displayed_ = std::move(frames_.front());
    frames_.pop_front();
    changed = true;
  }
  if (changed) {
    if (framesShown_++ == 0) firstShown_ = displayed_->Number;
    lastShown_ = displayed_->Number;
  }
  // The display first, so that a new frame is drawn once, with it.
  UpdateOverlay();
  if (changed) {
    window_.ShowFrame(displayed_->Number, displayed_->Pixels(), displayed_->Dac());
  }
  window_.Redraw();
}

void Viewer::UpdateOverlay() {
  platform::Overlay overlay;
  const std::uint8_t opacity = platform::MessageOpacity(Now() - messageAt_);
  if (!message_.empty() && opacity > 0) {
    overlay.Message = {message_};
    overlay.Opacity = opacity;
    if (barAt_ >= 0) {
      overlay.Bar = true;
      overlay.BarAt = barAt_;
      if (processes_.Ended() && processes_.EndTime() > 0) {
        for (const auto& scene : processes_.Scenes()) {
          overlay.Marks.push_back(
              {static_cast<double>(scene.At) / processes_.EndTime(), scene.Letter});
        }
      }
    }
  } else {
    message_.clear();
  }
  if (help_) overlay.Help = platform::HelpLines();
  if (study_) overlay.Study = StudyLines();
  if (overlay == overlay_) return;
  overlay_ = std::move(overlay);
  window_.SetOverlay(overlay_);
}

// The study overlay: where the show is, what it waits on, and how well the viewer keeps up.
std::vector<std::string> Viewer::StudyLines() {
  const Time now = ShowTime();
  const platform::StreamFrame* frame = displayed_.get();
  const platform::MusicPositionRecord p = frame ? frame->Position : platform::MusicPositionRecord{};
  char line[160];
  std::vector<std::string> lines;
  const char scene = platform::SceneAt(processes_.Scenes(), now);
  std::snprintf(line, sizeof line, "frame %llu  %s  scene %c",
                static_cast<unsigned long long>(frame ? frame->Number : 0),
                platform::ClockText(now).c_str(), scene ? scene : '-');
  lines.emplace_back(line);
  std::snprintf(line, sizeof line, "music pos %u row %u, next pos %u row %u", p.Order, p.Row,
                p.NextOrder, p.NextRow);
  lines.emplace_back(line);
  if (frame && !frame->Waiting.Test.empty()) {
    lines.push_back("waiting on " + frame->Waiting.Test);
    lines.push_back("in " + frame->Waiting.Place);
  } else {
    lines.emplace_back("waiting on no position test");
    lines.emplace_back("");
  }
  const std::uint64_t retraces = framesShown_ > 0 ? lastShown_ - firstShown_ + 1 : 0;
  std::snprintf(line, sizeof line, "frames shown %llu of %llu retraces",
                static_cast<unsigned long long>(framesShown_),
                static_cast<unsigned long long>(retraces));
  lines.emplace_back(line);
  if (!audio_) {
    lines.emplace_back("no audio device: the picture follows the clock");
  } else if (paused_ || seeking_) {
    lines.emplace_back("audio stopped");
  } else {
    const Time ahead = (base_ + handed_) * UnitsPerSample - now;
    std::snprintf(line, sizeof line, "audio heard %lld ms after it is handed over",
                  static_cast<long long>(ahead * 1000 / platform::TimeUnitsPerSecond));
    lines.emplace_back(line);
  }
  return lines;
}

std::int64_t Viewer::Played() {
  const std::int64_t taken = handed_ - audio_->QueuedFrames();
  return std::max<std::int64_t>(0, taken - audio_->OutputDelay() / UnitsPerSample);
}

void Viewer::FeedAudio() {
  if (!audio_ || paused_ || seeking_) return;
  const std::int64_t queued = audio_->QueuedFrames();
  if (handed_ > 0) {
    if (queued == 0) playback_.Reset();
    playback_.Observe(Now(), handed_ - queued);
  }
  // What the device has played is not wanted again; the rest is kept for a pause.
  DropAudioBefore(base_ + Played());
  const std::int64_t next = base_ + handed_;
  const std::int64_t available =
      bufferStart_ + static_cast<std::int64_t>(samples_.size() / 2) - std::max(next, bufferStart_);
  const Time end = End();
  const std::int64_t last = end < std::numeric_limits<Time>::max()
                                ? end / UnitsPerSample
                                : std::numeric_limits<std::int64_t>::max();
  const std::int64_t wanted = latency_ / UnitsPerSample - queued;
  const std::int64_t count = std::min({wanted, available, last - next});
  if (count <= 0 || next < bufferStart_) return;
  const auto from = samples_.begin() + 2 * (next - bufferStart_);
  std::vector<std::int16_t> chunk(from, from + 2 * count);
  if (muted_ || volume_ < 100) {
    const double share = volume_ / 100.0;
    const auto gain = static_cast<std::int32_t>(muted_ ? 0 : share * share * share * 65536 + 0.5);
    for (std::int16_t& sample : chunk) sample = static_cast<std::int16_t>(sample * gain >> 16);
  }
  audio_->Queue(chunk.data(), static_cast<std::size_t>(count));
  handed_ += count;
}

std::string Viewer::Title() {
  const Time now = ShowTime();
  return platform::ViewerTitle(platform::SceneAt(processes_.Scenes(), now),
                               displayed_ ? displayed_->Position : platform::MusicPositionRecord{},
                               now, paused_);
}

void Viewer::Turn(int waitMs) {
  window_.Poll();
  for (const auto& command : window_.TakeCommands()) Apply(command);
  if (over_) return;
  processes_.Update(0);
  if (processes_.ScoutLost() && !toldScoutLost_) {
    std::fputs("intro: the show's scout process has gone; the show plays on\n", stderr);
    toldScoutLost_ = true;
  }
  processes_.LetScoutReach(std::max(ShowTime(), target_));
  StartStream();
  Receive();
  Present();
  FeedAudio();
  if (stream_) {
    const Time needed = ShowTime() + latency_ + 2 * FramePeriod;
    if (needed > stream_->Horizon()) stream_->SetHorizon(needed + HorizonStep);
  }
  if (!paused_ && !seeking_ && ShowTime() >= End()) {
    if (!loop_) {
      over_ = true;
      return;
    }
    Seek(0);
  }
  // Said anew when the frame, the tenth of a second or the pause has changed.
  const TitleState title{displayed_ ? displayed_->Number : ~std::uint64_t{0},
                         ShowTime() / (platform::TimeUnitsPerSecond / 10), paused_};
  if (title != titleState_) {
    titleState_ = title;
    window_.SetTitle(Title());
  }
  // Sleep until the next frame is due or something arrives.
  int wait = paused_ ? std::min(waitMs, PausedWaitMs) : waitMs;
  if (!paused_ && !seeking_ && !frames_.empty()) {
    const Time due = frames_.front()->At() - ShowTime();
    wait = std::min<int>(
        wait, static_cast<int>(std::max<Time>(1, due * 1000 / platform::TimeUnitsPerSecond)));
  }
  // A message wakes the viewer when it starts to fade and at each frame of its fading.
  if (!message_.empty()) {
    const Time age = Now() - messageAt_;
    const Time until =
        age < platform::MessageDuration ? platform::MessageDuration - age : FramePeriod;
    wait = std::min<int>(
        wait, static_cast<int>(std::max<Time>(1, until * 1000 / platform::TimeUnitsPerSecond)));
  }
  std::vector<int> fds;
  if (stream_ && !stream_->Closed()) fds.push_back(stream_->Descriptor());
  if (processes_.Descriptor() >= 0) fds.push_back(processes_.Descriptor());
  platform::WaitForInput(fds, wait);
}

void Viewer::Run() {
  const int frameMs = 1000 / 70;
  while (!over_ && platform::AbortRequested() < 0) Turn(frameMs);
}

namespace {

// Where `from` falls on the show's clock, once the scout has got that far; -1 while it
// has not, the end time when the show ends before it.
Time ResolvePoint(const platform::ShowProcesses& processes, const platform::ShowPoint& from) {
  using PointKind = platform::ShowPoint::Kind;
  switch (from.What) {
    case PointKind::Moment:
      if (processes.Ended() && from.At >= processes.EndTime()) return processes.EndTime();
      return processes.Covers(from.At) ? from.At : -1;
    case PointKind::Scene:
      for (const auto& scene : processes.Scenes()) {
        if (scene.Letter >= from.Scene) return scene.At;
      }
      break;
    case PointKind::Position:
      for (const auto& row : processes.Rows()) {
        if (row.Order > from.Order || (row.Order == from.Order && row.Row >= from.Row)) {
          return row.At;
        }
      }
      break;
    case PointKind::Never:
      break;
  }
  return processes.Ended() ? processes.EndTime() : -1;
}

}  // namespace

Time FindShowPoint(platform::ShowProcesses& processes, const platform::ShowPoint& from) {
  if (from.What == platform::ShowPoint::Kind::Moment) processes.LetScoutReach(from.At);
  Time at = -1;
  while ((at = ResolvePoint(processes, from)) < 0 && platform::AbortRequested() < 0) {
    if (processes.ScoutLost()) {
      // Nothing looks further: the show starts from its start.
      std::fputs(
          "intro: the show's scout process has gone before it found --from's point; "
          "the show starts from the start\n",
          stderr);
      return 0;
    }
    // A position or a scene may lie further on than the scout's lead: it goes on looking.
    if (from.What != platform::ShowPoint::Kind::Moment) {
      processes.LetScoutReach(processes.Progress());
    }
    processes.Update(100);
  }
  return at;
}

int RunViewer(const ViewerSettings& settings) {
  platform::ShowProcesses processes;
  if (!processes.Start(RunShowToTheLastRow)) {
    StopMusicAndDisplay();
    EraseFile(ModuleFile);
    std::fputs("intro: the show cannot be started: no process could be made\n", stderr);
    return 1;
  }
  // Ended while a point was still being looked for: the ending, with nothing shown.
  const auto endWhileLooking = [&] {
    processes.Stop();
    EraseFile(ModuleFile);
    ShowCredits();
    return platform::AbortRequested();
  };
  Time from = 0;
  if (settings.HasFrom) {
    from = FindShowPoint(processes, settings.From);
    if (from < 0) return endWhileLooking();
    if (processes.Ended() && from >= processes.EndTime()) {
      processes.Stop();
      StopMusicAndDisplay();
      EraseFile(ModuleFile);
      std::fprintf(stderr, "intro: --from %s is past the end of the show (%s)\n",
                   settings.FromText.c_str(), FormatTime(processes.EndTime()).c_str());
      return PastTheEnd;
    }
  }
  // The end asked for (--to, --length), where the show reaches it.
  Time stop = std::numeric_limits<Time>::max();
  if (settings.End.What != platform::ShowPoint::Kind::Never) {
    stop = FindShowPoint(processes, settings.End);
    if (stop < 0) return endWhileLooking();
  }
  std::unique_ptr<platform::FrameSink> window = platform::MakeWindowSink(settings.Fullscreen);
  if (!window) {
    // Found only now (the probe could not tell in time): the same end as before the prompt,
    // after the music started.
    processes.Stop();
    StopMusicAndDisplay();
    EraseFile(ModuleFile);
    std::fprintf(stderr, "intro: %s\n", platform::NoWindowMessage().c_str());
    return 1;
  }
  // Without a sound card the music runs silently at the same pace, as it did on DOS.
  std::unique_ptr<platform::AudioDevice> audio;
  if (settings.Sound) audio = platform::OpenAudioDevice();
  int exitCode = 0;
  {
    Viewer viewer(processes, *window, std::move(audio));
    viewer.SetEnd(stop);
    std::optional<Time> clockStart;
    if (settings.MusicStarted != std::chrono::steady_clock::time_point{}) {
      clockStart = ViewerClockAt(settings.MusicStarted);
    }
    viewer.Begin(from, false, clockStart);
    viewer.Run();
    exitCode = platform::AbortRequested();
    if (exitCode < 0 && viewer.Failed()) exitCode = 1;
  }
  window->Finish();
  window.reset();
  processes.Stop();
  if (exitCode < 0 && !processes.EndedNormally()) {
    // A scene could not get a heap block: no message, the music stopped, text mode.
    StopMusicAndDisplay();
    EraseFile(ModuleFile);
    return processes.EndCode();
  }
  // The show's own end, or one it asked for (the music ending before it), with its code.
  if (exitCode < 0) exitCode = processes.EndCode();
  EraseFile(ModuleFile);
  ShowCredits();
  return exitCode;
}
