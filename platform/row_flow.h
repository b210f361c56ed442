// How the player reads the module at a tick: the counters of MusicPosition after a row
// tick that libxmp has just played, and whether the song has come to its end. Apart from
// the player so that it can be tried on any module bytes (fuzz/).
#pragma once

#include <xmp.h>

#include "platform/sound.h"

namespace platform::internal {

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

// Whether the tick just played (xmp_play_frame returned `played`) is past the end of the
// song: libxmp went back to the restart position (or to where a jump back repeats the
// song), or has nothing to play.
bool SongEnds(int played, const xmp_frame_info& info);

}  // namespace platform::internal
