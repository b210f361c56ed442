// The show in processes of its own, so that it can be run again from any moment.
//
// All of the show's state (the scenes' globals, the random seed, the heap arena, the VGA
// and its DAC, the music player and libxmp's) lives in the memory of the process that runs
// it, and nothing of it is outside: the show draws no input and writes only through the
// outputs. So the state at a moment is a process stopped at that moment, and fork() copies
// it whole, without a list of what to copy.
//
// Right after the music has started, before any scene has run, the viewer forks the scout.
// The scout runs the whole show unseen and unheard on the virtual clock, tells the viewer
// where its scenes begin, where each row is heard and where it ends, and at every multiple
// of CheckpointSpacing forks a checkpoint: a process stopped there that waits. A stream of
// the show from a moment is a fork of the latest checkpoint at or before it: it runs on
// quiet to the moment and then sends its frames and audio to the viewer, its clock held at
// the horizon the viewer gives it. A seek drops the stream and asks for a new one.
//
// The show's processes never use the window or the audio device, read nothing but their
// socket, ignore the signals that end the program (the viewer ends the show and removes
// the leftovers) and leave with _exit() when their socket closes, so nothing of the
// viewer's runs in them twice.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "machine/sound.h"
#include "presentation/scenes_and_title.h"

namespace platform {

// Checkpoints fall on frame starts, so the frame on display there is the one about to come.
inline constexpr Time CheckpointSpacing = 5 * TimeUnitsPerSecond;
static_assert(CheckpointSpacing % FramePeriod == 0);
// A show that does not end (a song that starts again before the show is over) must not
// make processes without end: the scout runs at most this far ahead of the horizon the
// viewer gives it, and lays at most MostCheckpoints (later seeks replay from the last).
inline constexpr Time ScoutLead = 300 * TimeUnitsPerSecond;
inline constexpr int MostCheckpoints = 240;
// How long the ending waits for the show's processes to leave by themselves.
inline constexpr int StopGraceMs = 1000;

// A frame's picture: its pixels, then the DAC's 768 levels.
struct StreamPicture {
  std::array<std::uint8_t, 64000 + 768> Bytes;
};

struct StreamFrame {
  std::uint64_t Number = 0;
  char Scene = 0;
  MusicPositionRecord Position;
  // The position test the show waits on at the frame's retrace.
  WaitingTest Waiting;
  // Shared by the frames in a row that look the same: the stream sends it only once.
  std::shared_ptr<const StreamPicture> Picture;
  const std::uint8_t* Pixels() const { return Picture->Bytes.data(); }
  const std::uint8_t* Dac() const { return Picture->Bytes.data() + 64000; }
  Time At() const { return static_cast<Time>(Number) * FramePeriod; }
};

struct StreamEvent {
  enum class Kind : std::uint8_t { Frame, Audio, End } What = Kind::End;
  std::unique_ptr<StreamFrame> Frame;
  // Audio: the first sample's time and interleaved 16-bit stereo samples.
  Time At = 0;
  std::vector<std::int16_t> Samples;
  // End: the show is over at At; ExitCode and whether it ended normally (not for lack of
  // a heap block). Lost: the stream's process went away without telling its end (killed):
  // the show is not over, only this stream of it.
  int ExitCode = 0;
  bool Normal = true;
  bool Lost = false;
};

// One run of the show from a moment on.
class ShowStream {
 public:
  ShowStream(int fd, Time from) : fd_(fd), from_(from) {}
  ~ShowStream();
  ShowStream(const ShowStream&) = delete;
  ShowStream& operator=(const ShowStream&) = delete;

  Time From() const { return from_; }
  // Whether the stream has ended (its process sends nothing more).
  bool Closed() const { return closed_; }
  int Descriptor() const { return fd_; }
  // Lets the show's clock run up to `until` (a smaller value than before changes nothing).
  void SetHorizon(Time until);
  Time Horizon() const { return horizon_; }
  // The next event, waiting up to `timeoutMs` for it (0: only what has arrived). False
  // when none came; a stream whose process went away without an end reports one.
  bool Receive(StreamEvent& event, int timeoutMs);

 private:
  int fd_;
  Time from_;
  Time horizon_ = 0;
  bool closed_ = false;
  // What the next message is received into, and the picture of the last frame.
  std::shared_ptr<StreamPicture> spare_;
  std::shared_ptr<const StreamPicture> last_;
};

// Whether the show can run in processes of its own here (a web page cannot make any: its
// show runs in its one thread, on the real clock).
bool ShowProcessesSupported();

class ShowProcesses {
 public:
  using Scene = SceneStart;
  struct Row {
    std::uint16_t Order, Row;
    Time At;
  };

  ShowProcesses() = default;
  ~ShowProcesses();
  ShowProcesses(const ShowProcesses&) = delete;
  ShowProcesses& operator=(const ShowProcesses&) = delete;

  // Forks the scout, which runs `show` (the scenes and the wait that ends them) and never
  // returns here. Call it once, with the music started and no scene run, and before the
  // window or the audio device is opened, so that the process forked has no other thread
  // and nothing of SDL's. False when no process could be made.
  bool Start(void (*show)());
  // Takes in what the scout reported, waiting up to `timeoutMs` for something.
  void Update(int timeoutMs);
  // Whether the scout went away before the show's end (killed): it reports nothing more
  // and lays no more checkpoints, while those it laid still serve.
  bool ScoutLost() const { return lost_; }
  // The end, as a stream of the show found it, when the scout could not tell it.
  void EndSeen(Time at, int code, bool normal) {
    if (ended_) return;
    ended_ = true;
    end_ = at;
    endCode_ = code;
    endNormal_ = normal;
  }
  // Lets the scout run on to ScoutLead past `at` (it starts with ScoutLead).
  void LetScoutReach(Time at);
  int Descriptor() const { return scout_; }

  // How far the scout has run; the end, once it got there.
  Time Progress() const { return progress_; }
  bool Ended() const { return ended_; }
  Time EndTime() const { return end_; }
  int EndCode() const { return endCode_; }
  bool EndedNormally() const { return endNormal_; }
  const std::vector<Scene>& Scenes() const { return scenes_; }
  const std::vector<Row>& Rows() const { return rows_; }
  std::size_t CheckpointCount() const { return checkpoints_.size(); }

  // Whether a stream from `at` can be asked for now: the scout has run past it or ended, or
  // is gone (a stream then replays from the last checkpoint it laid), or has laid a
  // checkpoint at `at` itself, which no later one can replace (the show's start, at once).
  bool Covers(Time at) const {
    return ended_ || lost_ || progress_ > at ||
           (!checkpoints_.empty() && checkpoints_.back().At == at);
  }
  // A stream from `at`, forked from the latest checkpoint at or before it that is still
  // there; a checkpoint whose process has gone is forgotten and an earlier one serves. Null
  // when the checkpoint is not there yet (see Covers) or no process could be made.
  std::unique_ptr<ShowStream> StreamFrom(Time at);
  // Whether a stream from `at` can still be had, now or once the scout gets there: false
  // when every checkpoint at or before it has gone and the scout cannot lay them again.
  bool CanStream(Time at);

  // The show's processes, for looking at them from outside: the scout (-1 once it has been
  // waited for) and the checkpoint laid at `at` (-1 when there is none).
  int ScoutPid() const { return pid_; }
  int CheckpointPid(Time at) const {
    for (const Checkpoint& c : checkpoints_) {
      if (c.At == at) return c.Pid;
    }
    return -1;
  }

  // Closes every socket: the show's processes end by themselves. What has not left within
  // StopGraceMs (a process stopped by a signal, one stuck) is killed; none outlives this.
  void Stop();

 private:
  struct Checkpoint {
    Time At;
    int Fd;
    int Pid;
  };
  int scout_ = -1;
  int pid_ = -1;
  // The process group the show's processes share, led by the scout; 0 before Start.
  int group_ = 0;
  bool lost_ = false;
  Time scoutHorizon_ = ScoutLead;
  Time progress_ = 0;
  bool ended_ = false;
  Time end_ = 0;
  int endCode_ = 0;
  bool endNormal_ = true;
  std::vector<Scene> scenes_;
  std::vector<Row> rows_;
  std::vector<std::uint8_t> buffer_;  // what the scout sends is received into
  std::vector<Checkpoint> checkpoints_;
};

// Sleeps until one of `fds` has something to read or `timeoutMs` has passed (a signal
// ends the sleep early too).
void WaitForInput(const std::vector<int>& fds, int timeoutMs);

}  // namespace platform
