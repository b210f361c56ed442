// What the window's keys ask the viewer for.
#pragma once

#include <SDL.h>

#include <optional>

#include "machine/machine.h"

namespace platform {

// The command a key press gives, if any. Held keys repeat seeks and frame steps only.
std::optional<ViewerCommand> CommandForKey(const SDL_KeyboardEvent& key);

}  // namespace platform
