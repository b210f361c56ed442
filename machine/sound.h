// The music player: the GusPlay operations the show calls, over libxmp.
//
// libxmp plays the module one tick at a time. At every row tick the player updates
// MusicPosition when that tick is heard (silent: when it is due on the clock).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The playback position, four 16-bit counters (see the show's position tests).
struct MusicPositionRecord {
  std::uint16_t NextOrder = 0;
  std::uint16_t Order = 0;
  std::uint16_t NextRow = 64;
  std::uint16_t Row = 0;
};

// Published at the player's initialisation; the show only reads through it.
const MusicPositionRecord& MusicPosition();

extern std::uint16_t GusBasePort;
extern bool ModuleLoaded;

// The player's unit initialisation: sets GusBasePort from ULTRASND.
void GusInit();
// Computes the base port that an ULTRASND value gives (220h when it gives none).
std::uint16_t BasePortFromUltrasnd(const char* value);

void GusReset();
// Loads the module file; ModuleLoaded tells whether it could be. Only a regular file is
// taken, and one shorter than its own header says (a file cut short by a full disk) counts
// as one the player cannot load.
void GusLoadModule(const std::string& fileName);
// The same from a file already open (read from its start; the descriptor stays open).
void GusLoadModuleFrom(int descriptor);
void GusStartPlay();
void GusStopPlay();
void GusUnloadModule();
bool GusPlaying();

// The player library the program runs with, as "libxmp VERSION" (--version).
std::string PlayerLibraryVersion();

}  // namespace platform
