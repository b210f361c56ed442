// The page's viewer keys, as the window has them (sdl/keys.cpp: mpv's).
#include "web/keys.h"

namespace platform {

// Compares the browser's key name with fixed names, the first match winning; an unlisted name
// gives nullopt, which web_key answers with 0, queuing nothing.
std::optional<ViewerCommand> CommandForPageKey(std::string_view key, bool repeat) {
  using Kind = ViewerCommand::Kind;
  // Seconds are signed and count from the moment shown, not from the show's start.
  if (key == "ArrowLeft") return ViewerCommand{Kind::Seek, -5};
  if (key == "ArrowRight") return ViewerCommand{Kind::Seek, 5};
  if (key == "ArrowUp") return ViewerCommand{Kind::Seek, 60};
  if (key == "ArrowDown") return ViewerCommand{Kind::Seek, -60};
  if (key == "PageUp") return ViewerCommand{Kind::PreviousScene};
  if (key == "PageDown") return ViewerCommand{Kind::NextScene};
  if (key == ".") return ViewerCommand{Kind::StepForward};
  if (key == ",") return ViewerCommand{Kind::StepBack};
  // Order matters: keys tested above act again while held, those below only on the first press.
  if (repeat) return std::nullopt;
  if (key == "Home") return ViewerCommand{Kind::Start};
  if (key == "s" || key == "S") return ViewerCommand{Kind::Screenshot};
  return std::nullopt;
}

}  // namespace platform
