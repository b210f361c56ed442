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

// The viewer's title: the scene ('-' before the first), the music position (order and
// row), the time in tenths of a second, and "paused" while paused.
std::string ViewerTitle(char scene, const MusicPositionRecord& position, Time at, bool paused);

// The line a screenshot writes on standard output: "Frame N saved as NAME".
std::string SavedFrameLine(std::uint64_t frame, const std::string& name);

}  // namespace platform
