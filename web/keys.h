// What the page's keys ask for, by the names the browser gives them.
#pragma once

#include <optional>
#include <string_view>

#include "machine/machine.h"

namespace platform {

// The command a key gives (KeyboardEvent.key), if any; held keys repeat seeks and frame
// steps only. Space, p, q, Esc and F11 are the page's own: it pauses, ends and goes
// fullscreen itself.
std::optional<ViewerCommand> CommandForPageKey(std::string_view key, bool repeat);

}  // namespace platform
