// The player's position rules on any module bytes: libxmp loads them from memory and plays
// a bounded number of ticks, and at every row tick the counters are worked out from the
// row's effects as the show's player does. Besides what the sanitizers catch, a song that
// plays well past its own length without coming to its end is a finding: the show would
// wait on it for ever.
#include <xmp.h>

#include <cstddef>
#include <cstdint>

#include "machine/module_file.h"
#include "machine/row_flow.h"

namespace {

constexpr int MaxTicks = 6000;
constexpr long long GraceMicroseconds = 10'000'000;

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
  if (xmp_load_module_from_memory(context, data, static_cast<long>(size)) != 0) return 0;
  // Nor one that libxmp did not load whole.
  if (!platform::internal::EverySampleLoaded(context)) {
    xmp_release_module(context);
    return 0;
  }
  // The lowest rate, in mono, without interpolation: the rules do not depend on the mixing.
  if (xmp_start_player(context, XMP_MIN_SRATE, XMP_FORMAT_MONO) == 0) {
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    xmp_frame_info info;
    long long playedMicroseconds = 0;
    bool ended = false;
    for (int tick = 0; tick < MaxTicks && !ended; ++tick) {
      const int played = xmp_play_frame(context);
      xmp_get_frame_info(context, &info);
      ended = platform::internal::SongEnds(played, info, playedMicroseconds / 1000);
      if (!ended && info.frame == 0) {
        const platform::MusicPositionRecord next =
            platform::internal::PositionAfterRowTick(context, info);
        if (next.Order != info.pos + 1) __builtin_trap();
      }
      playedMicroseconds += info.frame_time;
    }
    if (!ended && playedMicroseconds > info.total_time * 1000LL + GraceMicroseconds) {
      __builtin_trap();
    }
    xmp_end_player(context);
  }
  xmp_release_module(context);
  return 0;
}
