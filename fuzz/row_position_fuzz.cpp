// The player's position rules on any module bytes: libxmp loads them from memory and plays
// a bounded number of ticks, and at every row tick the counters are worked out from the
// row's effects as the show's player does. Besides what the sanitizers catch, two findings:
// counters that do not say where libxmp goes next (the row, or at a pattern's end the order
// position it plays), and a song end that comes early (before the song's length, with
// libxmp still playing its first pass) or late (well past the length, so that the show
// would wait on it for ever).
#include <xmp.h>

#include <cstddef>
#include <cstdint>

#include "machine/module_file.h"
#include "machine/row_flow.h"

namespace {

constexpr int MaxTicks = 6000;
constexpr long long GraceMilliseconds = 10000;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// Whether the row plays rows again in a way the counters leave to the next row tick: a
// pattern loop (E6x) or a pattern delay (EEx). libxmp may carry out a loop some rows later
// (one met together with a pattern break waits for the next row without one), so after such
// a row the counters are no longer compared with where libxmp goes.
bool RepeatsRows(const xmp_module* module, int pattern, int row) {
  constexpr unsigned char Extended = 0x0E, PatternLoop = 0x6, PatternDelay = 0xE;
  const xmp_pattern* rows = module->xxp[pattern];
  for (int channel = 0; channel < module->chn; ++channel) {
    const xmp_event& event = module->xxt[rows->index[channel]]->event[row];
    for (const auto& [type, parameter] :
         {std::pair{event.fxt, event.fxp}, {event.f2t, event.f2p}}) {
      const int command = parameter >> 4;
      if (type == Extended && (command == PatternLoop || command == PatternDelay)) return true;
    }
  }
  return false;
}

// Whether libxmp plays order position `pos` when it comes to it: inside the song, and naming
// a stored pattern (libxmp passes over the others).
bool Playable(const xmp_module* module, int pos) {
  return pos >= 0 && pos < module->len && module->xxo[pos] < module->pat;
}

// Where the next row tick must be, by the counters after a row tick.
struct Expected {
  bool Known = false;
  bool SamePattern = false;
  int Pos = 0, Row = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh context for every input, as the show has one for its one module: libxmp does
  // not always clear what the module before left in one.
  struct Context {
    xmp_context Handle = xmp_create_context();
    ~Context() { xmp_free_context(Handle); }
  } fresh;
  const xmp_context context = fresh.Handle;
  // The show plays no module shorter than its own header says.
  if (!platform::ModuleIsComplete(data, size)) return 0;
  // Nor one that libxmp reads in a layout the length rule does not measure.
  if (!platform::internal::ReadByTrackerLoader(data, size)) return 0;
  if (xmp_load_module_from_memory(context, data, static_cast<long>(size)) != 0) return 0;
  // Nor one that libxmp did not load whole.
  if (!platform::internal::EverySampleLoaded(context)) {
    xmp_release_module(context);
    return 0;
  }
  xmp_module_info module;
  xmp_get_module_info(context, &module);
  // The lowest rate, in mono, without interpolation: the rules do not depend on the mixing.
  if (xmp_start_player(context, XMP_MIN_SRATE, XMP_FORMAT_MONO) == 0) {
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    xmp_frame_info info;
    long long playedMicroseconds = 0;
    bool ended = false;
    Expected expected;
    bool repeatsRows = false;
    for (int tick = 0; tick < MaxTicks && !ended; ++tick) {
      const int played = xmp_play_frame(context);
      xmp_get_frame_info(context, &info);
      const long long playedMilliseconds = playedMicroseconds / 1000;
      ended = platform::internal::SongEnds(played, info, playedMilliseconds);
      if (ended) {
        // Unless libxmp itself ended the song, the end comes after the song's length and
        // not well past it.
        const bool libxmpEnded = played != 0 || info.loop_count > 0 || info.buffer_size <= 0;
        Require(libxmpEnded || (playedMilliseconds >= info.total_time &&
                                playedMilliseconds <= info.total_time + GraceMilliseconds));
      } else if (info.frame == 0) {
        if (expected.Known) {
          Require(info.pos == expected.Pos);
          Require(!expected.SamePattern || info.row == expected.Row);
        }
        const platform::MusicPositionRecord next =
            platform::internal::PositionAfterRowTick(context, info);
        expected = {};
        repeatsRows = repeatsRows || RepeatsRows(module.mod, info.pattern, info.row);
        if (!repeatsRows && module.mod->xxp[info.pattern]->rows == 64) {
          if (next.NextRow < 64) {
            expected = {true, true, info.pos, next.NextRow};
          } else if (Playable(module.mod, next.NextOrder)) {
            expected = {true, false, next.NextOrder, 0};
          }
        }
      }
      playedMicroseconds += info.frame_time;
    }
    Require(ended || playedMicroseconds / 1000 <= info.total_time + GraceMilliseconds);
    xmp_end_player(context);
  }
  xmp_release_module(context);
  return 0;
}
