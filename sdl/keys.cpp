// The viewer's keys, as the media players people know have them (mpv's).
#include "sdl/keys.h"

namespace platform {

// WindowSink::Poll handles Escape before calling this and tries its fullscreen keys only when
// nothing is returned, so a command given here for F, F11 or Return would take that key from them.
std::optional<ViewerCommand> CommandForKey(const SDL_KeyboardEvent& key) {
  using Kind = ViewerCommand::Kind;
  const bool repeat = key.repeat != 0;
  // SDL sends further key-down events with repeat set while a key is held; without this check a
  // held Space would pause and resume over and over.
  const auto once = [&](Kind kind) -> std::optional<ViewerCommand> {
    if (repeat) return std::nullopt;
    return ViewerCommand{kind};
  };
  switch (key.keysym.sym) {
    case SDLK_SPACE:
    case SDLK_p:
      return once(Kind::TogglePause);
    case SDLK_LEFT:
      return ViewerCommand{Kind::Seek, -5};
    case SDLK_RIGHT:
      return ViewerCommand{Kind::Seek, 5};
    case SDLK_UP:
      return ViewerCommand{Kind::Seek, 60};
    case SDLK_DOWN:
      return ViewerCommand{Kind::Seek, -60};
    case SDLK_PAGEUP:
      return ViewerCommand{Kind::PreviousScene};
    case SDLK_PAGEDOWN:
      return ViewerCommand{Kind::NextScene};
    case SDLK_HOME:
      return once(Kind::Start);
    case SDLK_PERIOD:
      return ViewerCommand{Kind::StepForward};
    case SDLK_COMMA:
      return ViewerCommand{Kind::StepBack};
    case SDLK_s:
      return once(Kind::Screenshot);
    // Poll turns this one into RequestAbort(0) and does not queue it for TakeCommands.
    case SDLK_q:
      return once(Kind::Quit);
    case SDLK_m:
      return once(Kind::ToggleMute);
    case SDLK_9:
      // The second value is the seek amount, zero here; the volume change comes third, -5 for 9
      // and 5 for 0.
      return ViewerCommand{Kind::Volume, 0, -VolumeStep};
    case SDLK_0:
      return ViewerCommand{Kind::Volume, 0, VolumeStep};
    case SDLK_l:
      return once(Kind::ToggleLoop);
    case SDLK_i:
      return once(Kind::ToggleStudy);
    case SDLK_F1:
    case SDLK_QUESTION:
      return once(Kind::ToggleHelp);
    case SDLK_SLASH:
      // '?' on the keyboards where it is Shift and '/'.
      if (key.keysym.mod & KMOD_SHIFT) return once(Kind::ToggleHelp);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace platform
