// The show watched like a film: pause, seek, step, scenes and screenshots.
//
// The show runs in processes of its own (processes/show_process.h) on the virtual clock;
// the viewer shows their frames and plays their audio. The picture follows the audio that
// is heard (without an audio device, the steady clock), and the show's processes run only
// a little ahead of it. Seeking, backwards or forwards, drops the stream and asks for a new
// one from the new moment, which replays unseen and unheard from its checkpoint.
#pragma once

#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "presentation/queued_audio.h"
#include "processes/show_process.h"

class Viewer {
 public:
  using Time = platform::Time;
  // The clock the presentation runs on, in machine time units; steady by default.
  using RealClock = Time (*)();

  // `window` receives the frames and gives the keys; `audio` is null for a silent show.
  Viewer(platform::ShowProcesses& processes, platform::FrameSink& window,
         std::unique_ptr<platform::AudioDevice> audio, RealClock clock = nullptr);

  // The show ends at `at` (--to, --length) as at its own end.
  void SetEnd(Time at) { stop_ = at; }
  // The show starts at `at` (paused when asked). `clockStart`, where given, is the moment on
  // the viewer's clock at which the show's own clock started, with its music: a show begun
  // from its start without an audio device is seen on that clock, as the old machine's
  // retraces followed its music's start while the show was still setting up, but from no
  // more than a frame before its first event comes in, so that no frame is due before it
  // can be there. Otherwise, and after any seek, the show's clock starts with that event.
  void Begin(Time at, bool paused = false, std::optional<Time> clockStart = std::nullopt);
  void Apply(const platform::ViewerCommand& command);
  // One turn: takes in what the show's processes sent, shows the frame due, keeps the
  // audio device fed, handles the window's keys; waits up to `waitMs` for something to do.
  void Turn(int waitMs);
  // Runs turns until the show is over or an end is asked for (Abort).
  void Run();

  bool Over() const { return over_; }
  // Whether the show could not go on: its stream was lost and no other could be had.
  bool Failed() const { return failed_; }
  bool Paused() const { return paused_; }
  // Whether a new stream was asked for and has not sent anything yet.
  bool Seeking() const { return seeking_; }
  // The moment of the show that is heard and seen now.
  Time ShowTime();
  // The frame on display, null before the first.
  const platform::StreamFrame* Displayed() const { return displayed_.get(); }
  // What the window's title says.
  std::string Title();
  // What is shown over the picture now.
  const platform::Overlay& ShownOverlay() const { return overlay_; }
  bool Muted() const { return muted_; }
  int Volume() const { return volume_; }
  bool Looping() const { return loop_; }

 private:
  void Seek(Time at);
  void SeekScene(int direction);
  void Pause();
  void Resume();
  void Step(int direction);
  void Screenshot();
  void SetVolume(int volume, bool muted);
  // A message on the display, from now until it has faded out; with the seek bar at `at`.
  void Say(std::string text);
  void SayWhere(Time at);
  void SayPause();
  std::vector<std::string> StudyLines();
  void UpdateOverlay();
  void StartStream();
  void StreamLost();
  void Receive();
  void Present();
  void FeedAudio();
  void DropAudioBefore(std::int64_t sample);
  // Frames of those handed over since the last start that the device has played.
  std::int64_t Played();
  Time Now() const { return clock_(); }
  Time End() const;

  platform::ShowProcesses& processes_;
  platform::FrameSink& window_;
  std::unique_ptr<platform::AudioDevice> audio_;
  RealClock clock_;
  Time latency_;

  std::unique_ptr<platform::ShowStream> stream_;
  bool seeking_ = false;  // a stream from target_ is asked for and has not sent anything
  Time target_ = 0;
  bool paused_ = false;
  bool over_ = false;
  bool failed_ = false;
  // Streams lost in a row before they sent anything (their checkpoint may be going too).
  int losses_ = 0;
  // What was said once: the scout has gone, seeking is unavailable.
  bool toldScoutLost_ = false, toldNoSeeking_ = false;
  Time stop_ = std::numeric_limits<Time>::max();
  Time pausedAt_ = 0;
  // What the window's title was last made from.
  struct TitleState {
    std::uint64_t Frame;
    Time Tenth;
    bool Paused;
    bool operator==(const TitleState&) const = default;
  };
  TitleState titleState_{0, -1, false};

  // The display: the message and when it was given (on clock_), the seek bar's place (-1:
  // none), the panels asked for, and what the window was last given.
  std::string message_;
  Time messageAt_ = 0;
  double barAt_ = -1;
  bool help_ = false, study_ = false;
  platform::Overlay overlay_;
  // Frames shown since the last seek or resume, and the first and last of their numbers.
  std::uint64_t framesShown_ = 0, firstShown_ = 0, lastShown_ = 0;
  // Sound: the volume in percent (heard as its cube, as mpv's), muted, and looping the show.
  int volume_ = 100;
  bool muted_ = false;
  bool loop_ = false;

  std::deque<std::unique_ptr<platform::StreamFrame>> frames_;
  std::unique_ptr<platform::StreamFrame> displayed_;

  // The audio received and not yet heard, from sample bufferStart_ on.
  std::deque<std::int16_t> samples_;
  std::int64_t bufferStart_ = 0;
  // Without a device: show time anchorShow_ at real time anchorReal_; where the show's clock
  // started (Begin's clockStart), until its first event sets the anchor.
  Time anchorShow_ = 0, anchorReal_ = 0;
  std::optional<Time> clockStart_;
  // With a device: sample base_ + n is the n-th frame handed over since the last start.
  std::int64_t base_ = 0, handed_ = 0;
  platform::PlaybackClock playback_;
};

// The whole window show from the running music to its end, with the ending: returns the
// exit code. `from` is where it starts; a point past the end is reported with `fromText`
// and exit code 2.
struct ViewerSettings {
  bool Fullscreen = false;
  bool Sound = true;
  bool HasFrom = false;
  platform::ShowPoint From;
  std::string FromText;
  platform::ShowPoint End{platform::ShowPoint::Kind::Never};  // where it ends early
  // When the music started (StartMusic), which the show's clock starts with; none: when
  // the show's first event comes in.
  std::chrono::steady_clock::time_point MusicStarted{};
};
int RunViewer(const ViewerSettings& settings);

// Where a moment of the steady clock falls on the viewer's own clock (the default one).
platform::Time ViewerClockAt(std::chrono::steady_clock::time_point moment);

// Where `from` falls on the show's clock, once the scout has got that far (letting it run on
// as far as that takes); the end time when the show ends before it, -1 when the program is
// asked to end first.
platform::Time FindShowPoint(platform::ShowProcesses& processes, const platform::ShowPoint& from);
