// What the parts of the stand-in machine tell each other, and the hooks its back ends and the
// show's processes use; nothing above those folders uses it.
#pragma once

#include <chrono>

#include "machine/machine.h"
#include "machine/sound.h"

namespace platform::internal {

void ResetVga();
void SetRetrace(bool active);
void SnapshotFrame(std::uint64_t frame);

// `unheard`: nothing will ever hear the music (MachineConfig::Unheard).
void ResetSound(AudioOutput* audio, bool unheard = false);
// When the player next needs the clock (a tick to mix or a position to publish);
// INT64_MAX when it is not playing.
Time NextSoundEvent();
void ProcessSoundEvent();
// The number of order positions of the loaded module's song; 0 when none is loaded.
int SongLength();

std::vector<std::unique_ptr<FrameSink>>& Sinks();
// Puts other outputs in place of those the machine was booted with, keeping its state.
void ReplaceOutputs(std::vector<std::unique_ptr<FrameSink>> sinks,
                    std::unique_ptr<AudioOutput> audio);
void SetAudioOutput(AudioOutput* audio);

// The show's processes hook into the clock. Before each event, at `next`, Idle calls the
// checkpoint gate (which may fork the process there), ends a quiet stretch whose time has
// come, and then calls the horizon gate (which may block until the clock may go on; a
// quiet stretch up to a moment never reaches the horizon it starts with).
using ClockGate = void (*)(Time next);
void SetClockGates(ClockGate checkpoint, ClockGate horizon);
// Told of every scene start and every change of the music position, with the time.
using SceneReport = void (*)(char scene, Time at);
using PositionReport = void (*)(const MusicPositionRecord& position, Time at);
void SetReports(SceneReport scene, PositionReport position);

// The player changed MusicPosition (now).
void PositionChanged();
// The quiet stretch ends at `at`: the audio output starts there and gets the rest of the
// tick then playing.
void EndSoundQuiet(Time at);

// The quiet stretch under way goes on to `until` instead (a seek made from a page's
// checkpoint), keeping what it has gathered for its end: the frame on display and the
// sound held. Without one, a quiet stretch starts.
void RetargetQuiet(ShowPoint until);

// The host's own wait, implemented by each back end: the real clock sleeps in it until `t`.
void SleepUntil(std::chrono::steady_clock::time_point t);
// The moment on the show's clock that the wait in SleepUntil is for.
Time WaitingFor();
// The show was held (paused) for `held`: the real clock's origin moves on by as much, so
// that the show resumes where it stopped, nothing skipped or hurried.
void HoldRealClock(std::chrono::steady_clock::duration held);

}  // namespace platform::internal
