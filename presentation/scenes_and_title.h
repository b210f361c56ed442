// What every viewer of the show (the window's, the page's) shares: the scenes' table, where
// the scene keys go in it, and the title that says where the show is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/sound.h"

namespace platform {

// Where a scene begins on the show's clock.
struct SceneStart {
  char Letter;
  Time At;
};

// Within this much of a scene's start, going back goes to the scene before (as mpv's
// chapters do).
inline constexpr Time SceneBackThreshold = 5 * TimeUnitsPerSecond;

// The scene running at `at` by the table (in order of time): 0 before the first.
char SceneAt(const std::vector<SceneStart>& scenes, Time at);
// Where PgUp (`direction` < 0) or PgDn goes from `now`: the index of a scene in the table,
// or scenes.size() for the one after the last known (the ending, after the last scene).
std::size_t SceneKeyTarget(const std::vector<SceneStart>& scenes, Time now, int direction);

// The viewer's title: the scene ('-' before the first), the frame on display at `at`, the
// music position (order and row, written so that it cannot be taken for a time), the time
// in tenths of a second, and "paused" while paused.
std::string ViewerTitle(char scene, const MusicPositionRecord& position, Time at, bool paused);

// A time of the show as the viewer writes it: minutes, seconds and tenths ("1:23.4").
std::string ClockText(Time at);

// The play and pause symbols, as characters of a message.
inline constexpr char PlaySymbol = '\x01';
inline constexpr char PauseSymbol = '\x02';

// A mark on the seek bar: where a scene starts, as a share of the show's length.
struct BarMark {
  double At;
  char Letter;
  bool operator==(const BarMark&) const = default;
};

// What a window shows over the picture, drawn by the window itself, never into the frame:
// a message that fades out (its lines, and under them the seek bar when Bar is set), the
// panel of keys, and the study panel.
struct Overlay {
  std::vector<std::string> Message;
  bool Bar = false;
  double BarAt = 0;  // how far the bar is filled, 0 to 1
  std::vector<BarMark> Marks;
  std::uint8_t Opacity = 255;  // the message's, as it fades out
  std::vector<std::string> Help;
  std::vector<std::string> Study;
  bool Empty() const { return (Message.empty() && !Bar) && Help.empty() && Study.empty(); }
  bool operator==(const Overlay&) const = default;
};

// A message stays this long at full strength, then fades out over MessageFade (as mpv's).
inline constexpr Time MessageDuration = 3 * TimeUnitsPerSecond / 2;
inline constexpr Time MessageFade = TimeUnitsPerSecond / 4;
// The strength of a message shown `age` ago: 255 to 0, in steps of at least one frame.
std::uint8_t MessageOpacity(Time age);

// The panel of keys (? or F1), one key to a line.
std::vector<std::string> HelpLines();

// The line a screenshot writes on standard output: "Frame N saved as NAME".
std::string SavedFrameLine(std::uint64_t frame, const std::string& name);

}  // namespace platform
