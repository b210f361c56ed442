// Where a run of the show starts and ends (--from, --to, --length), judged before the
// prompt against the show's own schedule: every point is known from the show itself, so a
// point past the end or an end before the start is refused before anything is written.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.h"
#include "show/options.h"

// The show on the virtual clock: where each scene starts ('A' to 'F'), and where the show
// ends, as a moment and as the music position it waits for last.
inline constexpr platform::Time SceneStarts[6] = {0,         31311196,  129301396,
                                                  246386896, 347772796, 380186296};
inline constexpr platform::Time ShowEnd = 445956000;
inline constexpr std::uint16_t ShowEndOrder = 26, ShowEndRow = 60;

// The moment the show reaches a music position, found by playing the show's own module
// (the bytes KOLVEN writes) silently on a machine of its own; -1 when it is not reached or
// cannot be known here. Boots the machine: call it before the run's own Boot.
platform::Time PositionMoment(std::uint16_t order, std::uint16_t row);

// Judges the options' points. Returns false with `error` set when --from or --to is past the
// end of the show or the end is not after the start; otherwise sets `end` to where the run
// ends (Kind::Never: at the show's end).
bool JudgeRange(const Options& options, platform::ShowPoint& end, std::string& error);
