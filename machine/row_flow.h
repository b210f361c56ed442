// How the player reads the module: whether libxmp loaded it whole, the counters of
// MusicPosition after a row tick that libxmp has just played, and whether the song has come
// to its end. Apart from the player so that it can be tried on any module bytes (fuzz/).
#pragma once

#include <xmp.h>

#include <cstddef>
#include <cstdint>

#include "machine/sound.h"

namespace platform::internal {

// Whether libxmp reads the bytes with one of the loaders of the tracker module layouts that
// the module length rule measures (Protracker and its kin, Startrekker, the 15-sample
// Soundtracker). libxmp has many more loaders, which the rule knows nothing of; the player
// plays no module they read (one of them, for His Master's Noise, reads outside its tables
// on crafted bytes). A MED module (MMD0 to MMD3 first) and an Epic MegaGames one ("PSM ")
// are refused before libxmp looks at them: libxmp's tests for those formats take a title
// length from the file that can be negative, and write outside a buffer.
bool ReadByTrackerLoader(const std::uint8_t* bytes, std::size_t size);

// Whether libxmp holds the data of every sample the module gives a length. From a file
// cut short it loads the samples that are missing with a length and no data, and playing
// one of those reads through a null pointer: such a module cannot be played.
bool EverySampleLoaded(xmp_context context);

// What a row does to the order: a position jump (Bxx) names the next pattern at once, and a
// jump or a pattern break (Dxx) ends the pattern after this row.
struct RowFlow {
  bool EndsPattern = false;
  int JumpTarget = -1;  // -1: no jump
};

// Reads the row's effects from the loaded module; a pattern or row that the module does
// not hold has no effect.
RowFlow FlowOfRow(xmp_context context, int pattern, int row);

// The counters after the row tick just played; `info` is libxmp's frame info read right
// after it.
MusicPositionRecord PositionAfterRowTick(xmp_context context, const xmp_frame_info& info);

// Whether the tick just played (xmp_play_frame returned `played`), which began
// `playedMilliseconds` after the start, is past the end of the song: libxmp went back to
// the restart position (or to where a jump back repeats the song), has nothing to play, or
// has played for longer than the song lasts. The last catches a song that repeats in a
// way libxmp does not count as a loop.
bool SongEnds(int played, const xmp_frame_info& info, long long playedMilliseconds);

}  // namespace platform::internal
