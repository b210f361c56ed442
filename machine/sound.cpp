#include "machine/sound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "machine/hooks.h"
#include "machine/module_file.h"
#include "machine/row_flow.h"

namespace platform {

std::uint16_t GusBasePort = 0x220;
bool ModuleLoaded = false;

namespace {

struct PendingPosition {
  Time At;
  MusicPositionRecord Position;
  bool SongEnd = false;  // instead of a position: the song has come to its end
};

struct Player {
  xmp_context Context = nullptr;
  bool Playing = false;
  AudioOutput* Audio = nullptr;
  bool Unheard = false;           // nothing will ever hear the music: it is played muted
  Time Start = 0;                 // when the first tick is due
  std::int64_t MixedSamples = 0;  // samples mixed since the start
  std::deque<PendingPosition> Pending;
  MusicPositionRecord Position;
  bool Ended = false;  // the song came to its end: nothing more is mixed
  // While the show runs quiet: the samples mixed that are not yet due, from HeldDue on,
  // kept for the moment the quiet ends. An output with a lead has them mixed that far
  // ahead of the clock, several ticks of them.
  Time HeldDue = 0;
  std::vector<std::int16_t> Held;
};

Player ThePlayer;

Time NextMixTime() {
  const Time lead = ThePlayer.Audio ? ThePlayer.Audio->Lead() : 0;
  return ThePlayer.Start + ThePlayer.MixedSamples * UnitsPerSample - lead;
}

// The song has come to its end before the show did: the show cannot go on, as the positions
// it waits for will not come. It ends in order, as Esc ends it, but as a failure.
void EndOfSong() {
  std::fputs("intro: the music ended before the show\n", stderr);
  RequestAbort(1);
}

void Publish(const PendingPosition& pending) {
  if (pending.SongEnd) {
    EndOfSong();
  } else {
    ThePlayer.Position = pending.Position;
    internal::PositionChanged();
  }
}

void MixOneTick() {
  Player& p = ThePlayer;
  const Time due = p.Start + p.MixedSamples * UnitsPerSample;
  const long long playedMilliseconds = p.MixedSamples * 1000 / AudioRate;
  const int played = xmp_play_frame(p.Context);
  xmp_frame_info info;
  xmp_get_frame_info(p.Context, &info);
  // Sample frames of 16 bits on each channel: two, or one for a run nobody hears.
  const std::size_t frames = static_cast<std::size_t>(info.buffer_size) / (p.Unheard ? 2 : 4);
  // Past the end of the song the tick is heard as silence, and the show learns of the end
  // when that silence is heard. Nothing is mixed after it, so no wait goes on for ever.
  const bool songEnds = internal::SongEnds(played, info, playedMilliseconds);
  std::vector<std::int16_t> silence;
  const std::int16_t* samples = static_cast<const std::int16_t*>(info.buffer);
  if (songEnds) {
    silence.assign(frames * 2, 0);
    samples = silence.data();
  }
  p.MixedSamples += static_cast<std::int64_t>(frames);
  Time heard = due;
  if (Quiet() && !p.Unheard) {
    if (p.Held.empty()) p.HeldDue = due;
    p.Held.insert(p.Held.end(), samples, samples + 2 * frames);
    // What was due before now can no longer be heard.
    const std::int64_t past =
        std::min<std::int64_t>(std::max<Time>(0, Now() - p.HeldDue) / UnitsPerSample,
                               static_cast<std::int64_t>(p.Held.size() / 2));
    p.Held.erase(p.Held.begin(), p.Held.begin() + 2 * past);
    p.HeldDue += past * UnitsPerSample;
  } else if (p.Audio) {
    heard = p.Audio->Play(samples, frames, due);
  }
  PendingPosition next{heard, {}};
  if (songEnds) {
    p.Ended = true;
    next.SongEnd = true;
  } else {
    if (info.frame != 0) return;  // not a row tick
    next.Position = internal::PositionAfterRowTick(p.Context, info);
  }
  if (heard <= Now() && p.Pending.empty()) {
    Publish(next);
  } else {
    p.Pending.push_back(next);
  }
}

}  // namespace

const MusicPositionRecord& MusicPosition() {
  return ThePlayer.Position;
}

std::uint16_t BasePortFromUltrasnd(const char* value) {
  if (value == nullptr) return 0x220;
  // "220,..." : the fourth character is a comma and the second gives the port's middle digit.
  for (int i = 0; i < 4; ++i) {
    if (value[i] == '\0') return 0x220;
  }
  if (value[3] != ',') return 0x220;
  // A second character that is not a digit gives no port (it would give one far outside
  // the card's range).
  if (value[1] < '0' || value[1] > '9') return 0x220;
  return static_cast<std::uint16_t>(0x200 + 16 * (value[1] - '0'));
}

void GusInit() {
  GusBasePort = BasePortFromUltrasnd(std::getenv("ULTRASND"));
}

void GusReset() {
  GusStopPlay();
  GusUnloadModule();
}

namespace {

// Reads `count` bytes from `offset`; false when the file ends first or cannot be read.
bool ReadAt(int descriptor, std::uint8_t* into, std::size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t got = pread(descriptor, into, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// The module's bytes, as many as its header says it has; empty when the file is not a
// regular file or is shorter than that.
std::vector<std::uint8_t> ReadModule(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, ModuleHeaderBytes)));
  if (!ReadAt(descriptor, bytes.data(), bytes.size(), 0)) return {};
  const std::uint64_t needed = ModuleBytesNeeded(bytes.data(), bytes.size());
  if (size < needed) return {};
  // What lies past the last sample is no part of the module.
  bytes.resize(static_cast<std::size_t>(needed));
  if (!ReadAt(descriptor, bytes.data() + ModuleHeaderBytes, bytes.size() - ModuleHeaderBytes,
              static_cast<off_t>(ModuleHeaderBytes))) {
    return {};
  }
  return bytes;
}

}  // namespace

void GusLoadModuleFrom(int descriptor) {
  Player& p = ThePlayer;
  GusUnloadModule();
  p.Position.NextOrder = 0;
  p.Position.NextRow = 64;
  if (!p.Context) p.Context = xmp_create_context();
  if (!p.Context) return;
  const std::vector<std::uint8_t> bytes = ReadModule(descriptor);
  ModuleLoaded =
      !bytes.empty() && internal::ReadByTrackerLoader(bytes.data(), bytes.size()) &&
      xmp_load_module_from_memory(p.Context, bytes.data(), static_cast<long>(bytes.size())) == 0;
  // libxmp plays a module whose samples have a length but no data into a crash.
  if (ModuleLoaded && !internal::EverySampleLoaded(p.Context)) {
    xmp_release_module(p.Context);
    ModuleLoaded = false;
  }
}

void GusLoadModule(const std::string& fileName) {
  // A FIFO or a device never makes the open wait: only a regular file is read.
  const int descriptor = open(fileName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  GusLoadModuleFrom(descriptor);  // -1: nothing to read, ModuleLoaded is false
  if (descriptor >= 0) close(descriptor);
}

void GusStartPlay() {
  Player& p = ThePlayer;
  if (!ModuleLoaded || p.Playing) return;
  // A run that nobody hears is mixed in mono: a tick has as many sample frames either way,
  // and half as many samples to clear and turn into 16 bits.
  if (xmp_start_player(p.Context, AudioRate, p.Unheard ? XMP_FORMAT_MONO : 0) != 0) return;
  // libxmp advances its voices' positions whether it mixes them or not, and its sequencer
  // never looks at the mix: muted, every tick still comes with the same length and row,
  // while the mixer skips every voice. What a muted tick leaves behind differs (the volume
  // ramps and the click removal start from silence), so only a run that nobody will ever
  // hear is played so; a run that may be heard later (a checkpoint's stream, --from with
  // --wav) mixes every tick from the start.
  if (p.Unheard) {
    for (int channel = 0; channel < XMP_MAX_CHANNELS; ++channel) {
      xmp_channel_mute(p.Context, channel, 1);
    }
  }
  p.Playing = true;
  p.Start = Now();
  p.MixedSamples = 0;
  p.Pending.clear();
  p.Ended = false;
  p.Held.clear();
  if (p.Audio && !Quiet()) p.Audio->Start(p.Start);
}

void GusStopPlay() {
  Player& p = ThePlayer;
  if (!p.Playing) return;
  p.Playing = false;
  p.Pending.clear();
  xmp_end_player(p.Context);
  if (p.Audio) p.Audio->Stop(Now());
}

void GusUnloadModule() {
  Player& p = ThePlayer;
  GusStopPlay();
  if (ModuleLoaded) xmp_release_module(p.Context);
  ModuleLoaded = false;
}

bool GusPlaying() {
  return ThePlayer.Playing;
}

namespace internal {

int SongLength() {
  const Player& p = ThePlayer;
  if (!ModuleLoaded || !p.Context) return 0;
  xmp_module_info info;
  xmp_get_module_info(p.Context, &info);
  return info.mod ? info.mod->len : 0;
}

void ResetSound(AudioOutput* audio, bool unheard) {
  Player& p = ThePlayer;
  GusUnloadModule();
  if (p.Context) xmp_free_context(p.Context);
  p = Player{};
  p.Audio = audio;
  p.Unheard = unheard;
  ModuleLoaded = false;
  GusBasePort = 0x220;
}

void SetAudioOutput(AudioOutput* audio) {
  ThePlayer.Audio = audio;
}

void EndSoundQuiet(Time at) {
  Player& p = ThePlayer;
  if (!p.Playing || !p.Audio) return;
  // From the first sample at or after `at`, what is held of it and after it.
  const std::int64_t held = static_cast<std::int64_t>(p.Held.size() / 2);
  const std::int64_t skip =
      p.Held.empty() ? 0
                     : std::max<Time>(0, (at - p.HeldDue + UnitsPerSample - 1) / UnitsPerSample);
  const Time first =
      p.Held.empty() ? std::max(at, p.Start) : p.HeldDue + std::min(skip, held) * UnitsPerSample;
  p.Audio->Start(first);
  if (skip < held) {
    p.Audio->Play(p.Held.data() + 2 * skip, static_cast<std::size_t>(held - skip), first);
  }
  p.Held.clear();
}

Time NextSoundEvent() {
  const Player& p = ThePlayer;
  constexpr Time Never = std::numeric_limits<Time>::max();
  if (!p.Playing) return Never;
  const Time mix = p.Ended ? Never : NextMixTime();
  return p.Pending.empty() ? mix : std::min(mix, p.Pending.front().At);
}

void ProcessSoundEvent() {
  Player& p = ThePlayer;
  if (!p.Playing) return;
  if (!p.Pending.empty() && (p.Ended || p.Pending.front().At <= NextMixTime())) {
    const PendingPosition pending = p.Pending.front();
    p.Pending.pop_front();
    Publish(pending);
    return;
  }
  if (!p.Ended) MixOneTick();
}

}  // namespace internal

std::string PlayerLibraryVersion() {
  return std::string("libxmp ") + xmp_version;
}

}  // namespace platform
