// What the browser gives the machine beside the canvas and the audio device: a sleep that
// hands the page's main thread back to the browser (Asyncify), the typing in the page's
// pane as the console's input, and KOLVEN run in-process, since a page has no child
// programs: its writer puts the module, fetched with the page, into the in-memory file
// system.
#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extractor/module_writer.h"
#include "machine/dos.h"
#include "machine/hooks.h"
#include "outputs/outputs.h"
#include "presentation/scenes_and_title.h"
#include "web/keys.h"

// The page (index.html) gives each run of the program `Module.host`: the pane, the canvas,
// the audio and the fetch of KOLVEN.MOD that it starts as it loads.

// Waits for the next line typed in the pane and copies up to `size` bytes of it to `buffer`;
// returns the count (0: the input has ended).
EM_ASYNC_JS(int, web_read_console, (char* buffer, int size), {
  const bytes = await Module.host.readConsole(size);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// The bytes of KOLVEN.MOD, once its fetch has ended: a malloc'd copy at *data, its length
// returned; -1 when the fetch failed.
EM_ASYNC_JS(int, web_fetch_extractor, (unsigned char** data), {
  const bytes = await Module.host.extractor();
  if (!bytes) return -1;
  const copy = _malloc(Math.max(1, bytes.length));
  HEAPU8.set(bytes, copy);
  HEAPU32[data >> 2] = copy;
  return bytes.length;
});

// Gives the thread back to the page for `ms` milliseconds (Intro.sleep: a timer that wakes
// the show through a message, so that the browser does not stretch a chain of short timers
// to 4 ms each).
EM_ASYNC_JS(void, web_sleep, (int ms), { await Module.host.sleep(ms); });

// Whether the page holds the show (paused); the show then waits until it is let go or a
// key comes.
EM_JS(int, web_paused, (), { return Module.host.paused() ? 1 : 0; });
EM_ASYNC_JS(void, web_wait_while_paused, (), { await Module.host.whilePaused(); });
EM_JS(void, web_pause, (), { Module.host.pause(); });
// The name of the key the page is passing on (KeyboardEvent.key).
EM_JS(void, web_key_name, (char* name, int size),
      { stringToUTF8(Module.host.keyName, name, size); });
// A fresh run of the program in place of this one, started at `from` (--from's text; empty:
// the start); `blank` when that is before the first retrace, where nothing is drawn yet.
// This run is dropped: it waits for ever, and the page ignores it.
EM_JS(void, web_restart, (const char* from, int blank),
      { Module.host.restart(UTF8ToString(from), Boolean(blank)); });
EM_ASYNC_JS(void, web_halt, (), { await Module.host.never(); });
// Checkpoints. The page's scout, a run of its own, goes through the show quietly ahead of
// the viewer and stops at each checkpoint moment for the page to copy its state (its memory,
// and where its stack and Asyncify's saved stack are). A seek far from the moment shown is
// a fresh run into which the page puts the copy of the latest checkpoint at or before the
// point: it goes on from there as the scout would, quietly up to the point (as a checkpoint
// process does in the window).
EM_JS(int, web_is_scout, (), { return Module.host.scout ? 1 : 0; });
// A command this run had not taken when it handed over to a fresh run: the fresh one takes
// it (web_command), after the seek.
EM_JS(void, web_carry_command, (int what, int seconds, double at),
      { Module.host.carry(what, seconds, at); });
// The scout also stops between checkpoints, so that it never holds the page's thread for
// long: the viewer's show and its audio go on meanwhile.
EM_ASYNC_JS(void, web_checkpoint, (double at, int keep),
            { await Module.host.checkpoint(at, Boolean(keep)); });
// After a checkpoint: the point that a run made from it goes on to (its kind, its moment in
// the show's time units, its scene), or -1 for the scout, which goes on to the next one.
EM_JS(int, web_checkpoint_target, (double* at, char* scene), {
  const point = Module.host.checkpointTarget();
  if (!point) return -1;
  HEAPF64[at >> 3] = point.at;
  HEAP8[scene] = point.scene.charCodeAt(0);
  return point.kind;
});
// Whether the page makes a fresh run from a checkpoint for a seek to `kind` (a moment or a
// scene), `at` (the moment, or the scene's start; -1: not known here) and `scene`, the show
// being at `now`; then this run is dropped.
EM_JS(int, web_seek_by_checkpoint, (int kind, double at, int scene, double now, int blank), {
  return Module.host.seekByCheckpoint(kind, at, String.fromCharCode(scene), now, Boolean(blank))
             ? 1
             : 0;
});
// The displayed frame, offered as a download named `name`.
EM_JS(void, web_save_frame, (double number, const char* name),
      { Module.host.saveFrame(number, UTF8ToString(name)); });

namespace platform {
namespace {

ssize_t ReadPane(void*, char* buffer, std::size_t size) {
  return web_read_console(buffer, static_cast<int>(size));
}

// Whether this run is the page's scout (see CheckpointGate), and whether it keeps frames.
bool ScoutRunning = false;
bool ScoutKeepsFrames = false;

// The scenes' starts, as this run has passed them (quietly or not).
std::vector<SceneStart> Scenes;
void CheckpointAt(Time at, bool keep);

// A scene has started and the scout has not yet kept the checkpoint after its set-up.
bool SetUpPending = false;

void NoteScene(char scene, Time at) {
  if (Scenes.empty() || Scenes.back().Letter < scene) Scenes.push_back({scene, at});
  // The scout keeps a checkpoint at each scene's start too, before the scene sets itself up
  // (some scenes compute for a while there), so that a seek to a scene goes on from there;
  // and another at the scene's first wait, once the set-up is done, so that a seek just
  // after the start does not compute it again.
  if (ScoutRunning) {
    CheckpointAt(at, true);
    SetUpPending = true;
  }
}
const bool ScenesNoted = (internal::SetReports(NoteScene, nullptr), true);

// The scout's checkpoints: every few seconds of the show, and a stop every quarter second.
constexpr Time StopSpacing = TimeUnitsPerSecond / 4;
// More often in the scenes whose frames take longest to compute, so that a run made from a
// checkpoint reaches any moment after it within a few tens of milliseconds: every half
// second of the terrain flight (D), every 2.5 s of the glass cubes (B) and the ripples (F).
// The page keeps those between two 5 s checkpoints as what differs from the one before.
Time CheckpointSpacing() {
  switch (CurrentScene()) {
    case 'D':
      return TimeUnitsPerSecond / 2;
    case 'B':
    case 'F':
      return 5 * TimeUnitsPerSecond / 2;
    default:
      return 5 * TimeUnitsPerSecond;
  }
}
Time NextCheckpoint = 0;

// A stop of the scout at `at`, kept as a checkpoint or not; true when this is a run made
// from it, which has then set off to its point.
bool Stop(Time at, bool keep) {
  web_checkpoint(static_cast<double>(at), keep ? 1 : 0);
  // Here a run made from the checkpoint starts: it goes on to its point, quietly.
  double target = 0;
  char scene = 'A';
  const int kind = web_checkpoint_target(&target, &scene);
  if (kind < 0) {
    // From its first stop on, the scout runs up to a scene after the last: its quiet stretch
    // then keeps the latest frame at every retrace, as one up to a scene does, which a run
    // made from a checkpoint shows if its point comes before the next retrace.
    if (!ScoutKeepsFrames) {
      ScoutKeepsFrames = true;
      internal::RetargetQuiet({ShowPoint::Kind::Scene, 0, 0, 0, 'F' + 1});
    }
    return false;
  }
  ScoutRunning = false;
  internal::SetClockGates(nullptr, nullptr);
  internal::RetargetQuiet(
      {static_cast<ShowPoint::Kind>(kind), static_cast<Time>(target), 0, 0, scene});
  return true;
}

void CheckpointAt(Time at, bool keep) {
  Stop(at, keep);
}

void CheckpointGate(Time next) {
  // Everything due up to now has been done and nothing is due before `next`: the state is
  // that of the show at any moment after now up to `next`.
  if (SetUpPending && next > Now()) {
    SetUpPending = false;
    if (Stop(Now() + 1, true)) return;
  }
  while (next >= NextCheckpoint) {
    const Time at = NextCheckpoint;
    NextCheckpoint += StopSpacing;
    if (Stop(at, at % CheckpointSpacing() == 0)) return;
  }
}
const bool ScoutGate =
    (web_is_scout() ? (ScoutRunning = true, internal::SetClockGates(CheckpointGate, nullptr))
                    : void(),
     true);

void CarryCommands();

// A seek by a fresh run from a checkpoint, when the page has one that is worth it; never
// returns then.
void SeekByCheckpoint(ShowPoint point, Time at) {
  const int blank = at >= 0 && at < FramePeriod ? 1 : 0;
  if (web_seek_by_checkpoint(static_cast<int>(point.What), static_cast<double>(at), point.Scene,
                             static_cast<double>(Now()), blank)) {
    CarryCommands();
    for (;;) web_halt();
  }
}

// The keys' commands, taken at the show's next wait; a seek to a moment (the page's seek
// bar) is a seek with `At` set.
struct PageCommand {
  ViewerCommand Command;
  Time At = -1;
};
std::vector<PageCommand> Commands;

void CarryCommands() {
  for (const PageCommand& command : Commands) {
    web_carry_command(static_cast<int>(command.Command.What), command.Command.Seconds,
                      static_cast<double>(command.At));
  }
  Commands.clear();
}

// The moment the keys go from: while paused, the frame shown or the moment a seek made
// while paused went to, if that is later; the clock else.
Time Shown() {
  if (!web_paused()) return Now();
  return std::max(static_cast<Time>(FrameNumber()) * FramePeriod, QuietEndedAt());
}

// A fresh run from `from`, the moment `at`, which replays the show from the program's
// start: the state at a moment is whatever the program computes up to it, with nothing kept
// from this run.
[[noreturn]] void Restart(const std::string& from, Time at) {
  web_restart(from.c_str(), at < FramePeriod ? 1 : 0);
  CarryCommands();
  for (;;) web_halt();
}

std::string SecondsText(Time at) {
  // Nine decimals of a second pick out the sample.
  char text[48];
  std::snprintf(
      text, sizeof text, "%lld.%09lld", static_cast<long long>(at / TimeUnitsPerSecond),
      static_cast<long long>(at % TimeUnitsPerSecond * 1'000'000'000 / TimeUnitsPerSecond));
  return text;
}

// A seek to `at`: forward, this run goes on there quietly; back, a fresh run replays to it.
void SeekTo(Time at) {
  at = std::max<Time>(at, 0);
  SeekByCheckpoint({ShowPoint::Kind::Moment, at, 0, 0, 'A'}, at);
  if (at > Now()) {
    RunQuietUntil({ShowPoint::Kind::Moment, at, 0, 0, 'A'});
  } else {
    Restart(at == 0 ? "" : SecondsText(at), at);
  }
}

void SeekScene(int direction) {
  const Time now = Shown();
  const std::size_t target = SceneKeyTarget(Scenes, now, direction);
  if (target < Scenes.size()) {
    // By its letter, as --from takes it: the run stops at the scene's very start.
    const char letter = Scenes[target].Letter;
    SeekByCheckpoint({ShowPoint::Kind::Scene, 0, 0, 0, letter}, Scenes[target].At);
    if (Scenes[target].At > Now()) {
      RunQuietUntil({ShowPoint::Kind::Scene, 0, 0, 0, letter});
    } else {
      Restart(std::string(1, letter), Scenes[target].At);
    }
  } else if (direction > 0) {
    // A scene not reached yet, or after the last one the ending.
    const char next = Scenes.empty() ? 'A' : static_cast<char>(Scenes.back().Letter + 1);
    if (next <= 'F') {
      SeekByCheckpoint({ShowPoint::Kind::Scene, 0, 0, 0, next}, -1);
      RunQuietUntil({ShowPoint::Kind::Scene, 0, 0, 0, next});
    } else {
      RunQuietUntil({ShowPoint::Kind::Never, 0, 0, 0, 'A'});
    }
  }
}

void Step(int direction) {
  web_pause();
  const std::uint64_t shown = FrameNumber();
  if (direction < 0 && shown <= 1) return;
  // A frame either way is a seek to its start (forward this run goes on to it quietly, back
  // a fresh run replays to it), so that the frame and the music from there are those of an
  // uninterrupted run.
  SeekTo(static_cast<Time>(direction > 0 ? shown + 1 : shown - 1) * FramePeriod);
}

void Screenshot() {
  const std::uint64_t frame = FrameNumber();
  if (frame == 0) return;
  const std::string name = FrameFileName(frame);
  web_save_frame(static_cast<double>(frame), name.c_str());
  std::fputs(SavedFrameLine(frame, name).c_str(), stdout);
  std::fflush(stdout);
}

void Apply(const ViewerCommand& command) {
  using Kind = ViewerCommand::Kind;
  switch (command.What) {
    case Kind::Seek:
      SeekTo(Shown() + command.Seconds * TimeUnitsPerSecond);
      break;
    case Kind::PreviousScene:
      SeekScene(-1);
      break;
    case Kind::NextScene:
      SeekScene(1);
      break;
    case Kind::Start:
      SeekTo(0);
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
    case Kind::TogglePause:  // the page's own keys
    case Kind::Quit:
    case Kind::ToggleMute:  // the window's, not the page's
    case Kind::Volume:
    case Kind::ToggleLoop:
    case Kind::ToggleHelp:
    case Kind::ToggleStudy:
      break;
  }
}

// Applies the keys' commands until one starts a quiet stretch.
void TakeCommands() {
  while (!Commands.empty() && !Quiet()) {
    const PageCommand command = Commands.front();
    Commands.erase(Commands.begin());
    if (command.At >= 0) {
      SeekTo(command.At);
    } else {
      Apply(command.Command);
    }
  }
}

}  // namespace

namespace internal {
void SleepUntil(std::chrono::steady_clock::time_point t) {
  for (;;) {
    const auto left = t - std::chrono::steady_clock::now();
    // The browser's timers count whole milliseconds: a moment less than half of one away
    // has come. Every other wait gives the thread back to the page until then.
    const long ms = std::lround(std::chrono::duration<double, std::milli>(left).count());
    if (ms > 0) web_sleep(static_cast<int>(ms));
    // A seek forward runs the show quietly up to its moment, as fast as it can, from the
    // event waited for here on; every output then goes on from there as a whole run does.
    TakeCommands();
    if (Quiet()) return;
    // A pause holds the show here; the clock then moves on by the time held, and so does
    // the moment waited for. A seek made while paused first shows its moment: what is due
    // up to it runs, and the show holds after.
    if (!web_paused() || WaitingFor() <= QuietEndedAt()) return;
    const auto from = std::chrono::steady_clock::now();
    web_wait_while_paused();
    const auto held = std::chrono::steady_clock::now() - from;
    HoldRealClock(held);
    t += held;
  }
}
}  // namespace internal

std::FILE* ConsoleInput() {
  static std::FILE* pane = fopencookie(nullptr, "r", {ReadPane, nullptr, nullptr, nullptr});
  return pane;
}

std::vector<std::string> CompanionFolders() {
  return {};
}

bool RunChildProgram(const std::string& path) {
  // Only KOLVEN is ever run; it is the page's KOLVEN.MOD, its two halves one after the
  // other. A fetch that failed, or bytes that are not those, cannot be started.
  const char* name = std::strrchr(path.c_str(), '/');
  if (std::strcmp(name ? name + 1 : path.c_str(), "KOLVEN.MOD") != 0) return false;
  unsigned char* data = nullptr;
  const int length = web_fetch_extractor(&data);
  const bool complete = length == static_cast<int>(2 * ModuleHalfSize);
  if (complete) WriteModuleFile(ModuleFileName, data, data + ModuleHalfSize);
  std::free(data);
  return complete;
}

}  // namespace platform

// A key pressed over the picture, named by the page (Module.host.keyName): true when it is
// one of the viewer's, taken at the show's next wait.
extern "C" EMSCRIPTEN_KEEPALIVE int web_key(int repeat) {
  char name[32];
  web_key_name(name, sizeof name);
  const auto command = platform::CommandForPageKey(name, repeat != 0);
  if (!command) return 0;
  platform::Commands.push_back({*command});
  return 1;
}

// A seek to `seconds` into the show (the page's seek bar), taken at the show's next wait.
extern "C" EMSCRIPTEN_KEEPALIVE void web_seek(double seconds) {
  // Not a number or before the start: the start; far past the end: the end.
  seconds = seconds >= 0 ? std::min(seconds, 86400.0) : 0;
  const auto at = static_cast<platform::Time>(std::llround(seconds * platform::TimeUnitsPerSecond));
  platform::Commands.push_back({{platform::ViewerCommand::Kind::Seek}, at});
}

// A command carried over from the run this one replaces.
extern "C" EMSCRIPTEN_KEEPALIVE void web_command(int what, int seconds, double at) {
  platform::Commands.push_back({{static_cast<platform::ViewerCommand::Kind>(what), seconds},
                                static_cast<platform::Time>(at)});
}

// The top of the heap: the memory above it has never been used.
extern "C" EMSCRIPTEN_KEEPALIVE double web_heap_top() {
  return static_cast<double>(reinterpret_cast<std::uintptr_t>(sbrk(0)));
}
