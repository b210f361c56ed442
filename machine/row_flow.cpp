/*
 * Judges whether a tracker module may be played, and turns libxmp's state after a tick into
 * position counters and an end-of-song test. The first check works on raw bytes; the others read a
 * context's loaded module or the frame info passed in. Nothing is kept between calls.
 */
#include "machine/row_flow.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace platform::internal {

bool ReadByTrackerLoader(const std::uint8_t* bytes, std::size_t size) {
  for (const char* magic : {"MMD0", "MMD1", "MMD2", "MMD3", "PSM "}) {
    if (size >= 4 && std::memcmp(bytes, magic, 4) == 0) return false;
  }
  xmp_test_info test;
  if (xmp_test_module_from_memory(bytes, static_cast<long>(size), &test) != 0) return false;
  for (const char* loader : {"Amiga Protracker/Compatible", "Startrekker", "Soundtracker"}) {
    // The match is on libxmp's exact text, so a loader name worded differently is refused.
    if (std::strcmp(test.type, loader) == 0) return true;
  }
  return false;
}

bool EverySampleLoaded(xmp_context context) {
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  const xmp_module* module = info.mod;
  if (!module) return false;
  for (int i = 0; i < module->smp; ++i) {
    // A sample of length zero needs no data and passes.
    if (module->xxs[i].len > 0 && module->xxs[i].data == nullptr) return false;
  }
  return true;
}

RowFlow FlowOfRow(xmp_context context, int pattern, int row) {
  constexpr unsigned char PositionJump = 0x0B, PatternBreak = 0x0D;
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  const xmp_module* module = info.mod;
  RowFlow flow;
  if (!module || pattern < 0 || pattern >= module->pat) return flow;
  const xmp_pattern* rows = module->xxp[pattern];
  if (row < 0 || row >= rows->rows) return flow;
  for (int channel = 0; channel < module->chn; ++channel) {
    const xmp_event& event = module->xxt[rows->index[channel]]->event[row];
    // Both effect columns count, and a later jump overwrites an earlier one: the second column
    // beats the first, a higher channel a lower one.
    for (const auto& [type, parameter] :
         {std::pair{event.fxt, event.fxp}, {event.f2t, event.f2p}}) {
      if (type == PositionJump) flow.JumpTarget = parameter;
      if (type == PositionJump || type == PatternBreak) flow.EndsPattern = true;
    }
  }
  return flow;
}

MusicPositionRecord PositionAfterRowTick(xmp_context context, const xmp_frame_info& info) {
  // libxmp reports where playback is; the counters also say where it goes next.
  const RowFlow flow = FlowOfRow(context, info.pattern, info.row);
  MusicPositionRecord next;
  // At pos 3, row 10, a jump to 7 gives Order 4, NextOrder 7, NextRow 64; a break alone gives
  // NextOrder 4, NextRow 64. Row 63 reaches 64 by plain counting.
  next.Order = static_cast<std::uint16_t>(info.pos + 1);
  next.NextOrder =
      static_cast<std::uint16_t>(flow.JumpTarget >= 0 ? flow.JumpTarget : info.pos + 1);
  next.Row = static_cast<std::uint16_t>(info.row);
  next.NextRow = static_cast<std::uint16_t>(flow.EndsPattern ? 64 : info.row + 1);
  return next;
}

bool SongEnds(int played, const xmp_frame_info& info, long long playedMilliseconds) {
  // libxmp works out the song's length beforehand (info.total_time, in ms); playback keeps
  // to it within a few milliseconds, so a second more is well past the end.
  constexpr long long Tolerance = 1000;
  // With total_time 60000, 61000 ms is still within the song and 61001 is past it.
  return played != 0 || info.loop_count > 0 || info.buffer_size <= 0 ||
         playedMilliseconds > info.total_time + Tolerance;
}

}  // namespace platform::internal
