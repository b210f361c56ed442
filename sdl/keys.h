// What the window's keys ask the viewer for.
#pragma once

#include <SDL.h>

#include <optional>

#include "machine/machine.h"

namespace platform {

// What 9 and 0 change the volume by, in percent.
inline constexpr int VolumeStep = 5;

// The command a key press gives, if any. Held keys repeat seeks, frame steps and the volume
// only.
std::optional<ViewerCommand> CommandForKey(const SDL_KeyboardEvent& key);

}  // namespace platform
