// The stand-in for the 1995 PC: one clock, the VGA's retrace schedule and the music player's
// ticks, processed in time order on the show's one thread.
//
// Time passes for the show only inside waits. A wait that has nothing to do yet calls Idle(),
// which moves the clock to the next event (a retrace edge or a player tick) and applies it:
// the real clock sleeps until then, the virtual clock jumps there.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Time in units of 1/3,087,000 s: one audio sample at 44,100 Hz is 70 units and one frame
// at 70 Hz is 44,100 units, so both schedules are exact integers.
using Time = std::int64_t;
inline constexpr Time TimeUnitsPerSecond = 44100 * 70;
inline constexpr int AudioRate = 44100;
inline constexpr Time UnitsPerSample = TimeUnitsPerSecond / AudioRate;
inline constexpr Time FramePeriod = TimeUnitsPerSecond / 70;
// The retrace bit stays set for two scan lines of the 449 of a 70 Hz frame.
inline constexpr Time RetraceLength = FramePeriod * 2 / 449;

// Time as a std::chrono duration, for spans of the steady clock: exact to the unit both
// ways, and good for weeks (the product of the nanoseconds and TimeUnitsPerSecond that it
// replaces overflows after 50 minutes).
using TimeSpan = std::chrono::duration<Time, std::ratio<1, TimeUnitsPerSecond>>;
inline Time TimeOf(std::chrono::nanoseconds span) {
  return std::chrono::duration_cast<TimeSpan>(span).count();
}
inline std::chrono::nanoseconds SpanOf(Time t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(TimeSpan(t));
}

inline double Seconds(Time t) {
  return static_cast<double>(t) / TimeUnitsPerSecond;
}

// The keys of a window that shows the show like a film.
struct ViewerCommand {
  enum class Kind : std::uint8_t {
    TogglePause,
    Seek,  // by Seconds, forward or back
    PreviousScene,
    NextScene,
    Start,        // the start of the show
    StepForward,  // one frame
    StepBack,
    Screenshot,
    Quit,
    ToggleMute,
    Volume,  // by Percent, up or down
    ToggleLoop,
    ToggleHelp,
    ToggleStudy,
  } What;
  int Seconds = 0;
  int Percent = 0;
};

struct Overlay;

// Receives what the display shows: at the start of every retrace in mode 13h, the 64,000
// pixels and the 256 DAC entries (6-bit levels) of that moment.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                         const std::uint8_t* dac) = 0;
  // The video mode was set (0x13 or 3).
  virtual void ModeSet(std::uint8_t /*mode*/) {}
  // The show starts: a sink that writes files creates them now (OpenOutputs).
  virtual void Open() {}
  // Called while the show waits, at least once a frame: a window handles its events here.
  virtual void Poll() {}
  // The program is ending: write out what is pending.
  virtual void Finish() {}
  // What the user asked for with the sink's keys since the last call, oldest first.
  virtual std::vector<ViewerCommand> TakeCommands() { return {}; }
  // A line that says where the show is (a window shows it in its title).
  virtual void SetTitle(const std::string& /*title*/) {}
  // What to show over the picture from now on (platform/viewing.h); a window draws it with
  // the next frame, or at Redraw.
  virtual void SetOverlay(const Overlay& /*overlay*/) {}
  // Draws the frame on display again if what is over it has changed since it was drawn.
  virtual void Redraw() {}
};

// Where the music player's output goes.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The show starts: an output that writes a file creates it now (OpenOutputs).
  virtual void Open() {}
  // How long before it is due a tick's audio must be handed over.
  virtual Time Lead() const { return 0; }
  // Playback starts; the first tick is due at `start`.
  virtual void Start(Time /*start*/) {}
  // The audio of one tick (interleaved 16-bit stereo at AudioRate), due at `due`.
  // Returns the time at which it will be heard; positions change then.
  virtual Time Play(const std::int16_t* /*samples*/, std::size_t /*frames*/, Time due) {
    return due;
  }
  // Playback stops at `at` (now).
  virtual void Stop(Time /*at*/) {}
  // The program is ending.
  virtual void Finish() {}
};

struct MachineConfig {
  bool RealClock = false;
  std::vector<std::unique_ptr<FrameSink>> Sinks;
  std::unique_ptr<AudioOutput> Audio;  // null: silent, ticks follow the clock
  std::string TimelinePath;            // empty: no timeline
  std::uint32_t HeapSize = 327008;     // bytes of heap the program receives
  // Nothing will ever hear this run's music: no audio output, and no process forked from it
  // gets one. The player then keeps its ticks and positions without mixing the sound.
  bool Unheard = false;
};

// Sets up a fresh machine: clock at 0, text mode, empty heap, no module loaded.
void Boot(MachineConfig config);
// Ends the outputs in order (window closed, files written). Safe to call more than once.
void Shutdown();
// The show starts: the outputs create their files (nothing is created before, so a show
// that never starts leaves every output path as it was). An output that cannot is reported
// as an output error, which ends the show in order. Outputs not opened here open at their
// first use; a quiet stretch begun before the show's first wait (--from) opens them where it
// ends.
void OpenOutputs();

Time Now();
// Number of retraces begun since Boot; the frame a sink receives carries this number.
std::uint64_t FrameNumber();

// Moves the clock to the next event and applies it. Throws Abort when the user or a
// signal asked the show to end.
void Idle();

// A point of the show: a moment on its clock, a music position (the moment the row is
// heard, Order >= Order and then Row >= Row) or the start of a scene ('A' to 'F').
struct ShowPoint {
  enum class Kind : std::uint8_t { Moment, Position, Scene, Never } What = Kind::Moment;
  Time At = 0;
  std::uint16_t Order = 0, Row = 0;
  char Scene = 'A';
};

// Seeking. Until `until` is reached the show runs unseen and unheard: the frame sinks, the
// audio output and the timeline get nothing, while everything else runs as always. At the
// point the outputs get what a whole run gives them from that moment: the frame on display
// (with its own number) and the audio from the first sample at or after it.
void RunQuietUntil(ShowPoint until);
bool Quiet();
// Ends the show at `end` (--to, --length) as an orderly end does, and as a whole run at that
// point: the frame on display then is the last the sinks get, the audio stops at its sample,
// and the first wait after it throws Abort with exit code 0. A position or a scene ends it
// at the moment it is reached; Kind::Never: at the show's own end. The outputs count such an
// end as complete (AbortRequested stays -1).
void SetEndPoint(ShowPoint end);
// Whether the show ended at its end point.
bool EndPointReached();
// Whether the quiet stretch running now began before the show's first wait (--from's).
bool QuietFromStart();
// When the last quiet stretch ended; -1 while quiet or when there was none.
Time QuietEndedAt();

// The sequencer marks the start of each scene, 'A' to 'F'.
void MarkScene(char scene);
// The scene running now; 0 before the first.
char CurrentScene();

// The position test the show is waiting on, in the words the timeline writes for it once it
// holds: the test ("wait Order>=3") and its place in the source ("scenes/glass_cubes.cpp:120").
// Both empty while the show waits on none (a frame loop that counts its frames). A frame
// carries it to a viewer's study overlay.
struct WaitingTest {
  std::string Test, Place;
};
void SetWaitingTest(const std::string& test, const std::string& place);
const WaitingTest& CurrentWaitingTest();

// Asks for an orderly end (Esc, window closed, SIGINT, SIGTERM); safe in a signal handler.
void RequestAbort(int exitCode);
// The exit code of the end asked for since Boot, or -1: the outputs then drop what is
// incomplete.
int AbortRequested();
struct Abort {
  int ExitCode;
};
// Thrown to end the program at once with an exit code and no message (a heap block missing).
struct ProgramEnd {
  int ExitCode;
};

// The timeline: one line per position test passed, when a timeline file was asked for. It
// is an output file (machine/output_file.h); a line that cannot be written is an output
// error, and the timeline then stops.
bool TimelineEnabled();
void WriteTimeline(const std::string& line);

}  // namespace platform
