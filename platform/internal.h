// What the parts of the stand-in machine tell each other; nothing outside platform/ uses it.
#pragma once

#include <chrono>

#include "platform/machine.h"

namespace platform::internal {

void ResetVga();
void SetRetrace(bool active);
void SnapshotFrame(std::uint64_t frame);

void ResetSound(AudioOutput* audio);
// When the player next needs the clock (a tick to mix or a position to publish);
// INT64_MAX when it is not playing.
Time NextSoundEvent();
void ProcessSoundEvent();
// The number of order positions of the loaded module's song; 0 when none is loaded.
int SongLength();

std::vector<std::unique_ptr<FrameSink>>& Sinks();

// The host's own wait, implemented by each back end: the real clock sleeps in it until `t`.
void SleepUntil(std::chrono::steady_clock::time_point t);

}  // namespace platform::internal
