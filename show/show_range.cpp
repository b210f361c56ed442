/*
 * Checks --from, --to and --length against the show's schedule and works out the point where the
 * run ends. JudgeRange turns points into moments on the show's clock to compare them; scenes come
 * from a table, while a music position is found by playing the built-in module until it gets
 * there. That play-through boots and shuts down the machine, so the judging has to come before
 * main boots the real one.
 */
#include "show/show_range.h"

#include <unistd.h>

#include "machine/sound.h"

#ifdef INTRO_SHOW_MODULE
#include <sys/mman.h>

#include "extractor/module_writer.h"
#include "machine/output_file.h"

// The bound is spelled out so that sizeof gives the module's full length below.
extern const std::uint8_t ShowModule[2 * ModuleHalfSize];
#endif

namespace {

using Kind = platform::ShowPoint::Kind;

bool PositionAfter(std::uint16_t order, std::uint16_t row, std::uint16_t thanOrder,
                   std::uint16_t thanRow) {
  return order > thanOrder || (order == thanOrder && row > thanRow);
}

// The end itself is still allowed, and a scene is never past it.
bool PastTheEnd(const platform::ShowPoint& point) {
  switch (point.What) {
    case Kind::Moment:
      return point.At > ShowEnd;
    case Kind::Position:
      return PositionAfter(point.Order, point.Row, ShowEndOrder, ShowEndRow);
    default:
      return false;
  }
}

// The moment of a point on the show's clock; -1 when it cannot be known.
platform::Time MomentOf(const platform::ShowPoint& point) {
  switch (point.What) {
    case Kind::Moment:
      return point.At;
    case Kind::Scene:
      // Scene is a capital from ParseShowPoint, so 'D' picks entry 3.
      return SceneStarts[point.Scene - 'A'];
    case Kind::Position:
      return PositionMoment(point.Order, point.Row);
    default:
      return -1;
  }
}

std::string PastTheEndMessage(const std::string& option, const std::string& text) {
  return option + " " + text + " is past the end of the show (" + FormatTime(ShowEnd) + ")";
}

}  // namespace

platform::Time PositionMoment(std::uint16_t order, std::uint16_t row) {
#ifdef INTRO_SHOW_MODULE
  // A file in memory gives the loader a descriptor without writing to disk.
  const int fd = memfd_create("module", MFD_CLOEXEC);
  if (fd < 0) return -1;
  const bool written = platform::WriteAll(fd, ShowModule, sizeof ShowModule) == 0;
  platform::Boot({});
  if (written) platform::GusLoadModuleFrom(fd);
  close(fd);
  platform::Time at = -1;
  if (platform::ModuleLoaded) {
    platform::GusStartPlay();
    try {
      while (platform::GusPlaying() && platform::Now() <= ShowEnd) {
        const platform::MusicPositionRecord& p = platform::MusicPosition();
        // Stops at the first position at or beyond the one asked for, so a row that the music
        // jumps over still gets a moment. If the music or the show ends first, the answer stays
        // -1.
        if (!PositionAfter(order, row, p.Order, p.Row)) {
          at = platform::Now();
          break;
        }
        platform::Idle();
      }
    } catch (const platform::Abort&) {
    }
  }
  platform::Shutdown();
  platform::Boot({});
  return at;
#else
  (void)order;
  (void)row;
  return -1;
#endif
}

bool JudgeRange(const Options& options, platform::ShowPoint& end, std::string& error) {
  end = {Kind::Never};
  const bool hasFrom = !options.From.empty();
#ifdef __EMSCRIPTEN__
  // The page starts its own quiet runs (the scout, a run restored from a checkpoint) at a
  // point past the end on purpose, and moves their target while they run; no user types it.
  constexpr bool RefusePastTheEnd = false;
#else
  constexpr bool RefusePastTheEnd = true;
#endif
  if (RefusePastTheEnd && hasFrom && PastTheEnd(options.FromPoint)) {
    error = PastTheEndMessage("--from", options.From);
    return false;
  }
  if (!options.To.empty()) {
    if (PastTheEnd(options.ToPoint)) {
      error = PastTheEndMessage("--to", options.To);
      return false;
    }
    const platform::ShowPoint& from = hasFrom ? options.FromPoint : platform::ShowPoint{};
    const platform::ShowPoint& to = options.ToPoint;
    bool after;
    // Two positions compare by order and row alone, with no need to play the music.
    if (from.What == Kind::Position && to.What == Kind::Position) {
      after = PositionAfter(to.Order, to.Row, from.Order, from.Row);
    } else {
      const platform::Time fromAt = MomentOf(from), toAt = MomentOf(to);
      // A point that cannot be known here is left to the run.
      after = fromAt < 0 || toAt < 0 || toAt > fromAt;
    }
    if (!after) {
      error = "--to " + options.To + " is not after " +
              (hasFrom ? "--from " + options.From : std::string("the start of the show"));
      return false;
    }
    end = to;
  }
  if (options.Length > 0) {
    // Unlike --to, a length needs a known start, because the end is a sum: --from 1:23 with
    // --length 10 ends at 93 seconds. Ending exactly at ShowEnd is allowed.
    const platform::Time fromAt = hasFrom ? MomentOf(options.FromPoint) : 0;
    if (fromAt < 0) {
      error = "--length cannot be measured from --from " + options.From;
      return false;
    }
    if (fromAt + options.Length > ShowEnd) {
      error = "--length " + FormatTime(options.Length) + " goes past the end of the show (" +
              FormatTime(ShowEnd) + ")";
      return false;
    }
    end = {Kind::Moment, fromAt + options.Length};
  }
  return true;
}
