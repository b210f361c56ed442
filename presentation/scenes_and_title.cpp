/*
 * Turns times on the show's clock into what a viewer displays or seeks to. The functions share no
 * state and work from their arguments alone, so they can be called in any order. A scene letter
 * from SceneAt can go straight into ViewerTitle, which takes its time text from ClockText.
 */
#include "presentation/scenes_and_title.h"

#include <algorithm>
#include <cstdio>

namespace platform {

char SceneAt(const std::vector<SceneStart>& scenes, Time at) {
  char scene = 0;
  for (const SceneStart& s : scenes) {
    // The last match wins, so the table must be in time order; of two scenes starting together,
    // the later entry counts.
    if (s.At <= at) scene = s.Letter;
  }
  return scene;
}

std::size_t SceneKeyTarget(const std::vector<SceneStart>& scenes, Time now, int direction) {
  if (scenes.empty()) return 0;
  std::size_t current = 0;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    if (scenes[i].At <= now) current = i;
  }
  if (direction > 0) return current + 1;
  // With scenes at 0, 60 and 120 seconds, going back from 63 gives index 0, but from 66 it gives
  // index 1, the current scene's own start.
  if (now - scenes[current].At > SceneBackThreshold || current == 0) return current;
  return current - 1;
}

std::string ClockText(Time at) {
  // Multiplying before dividing keeps the tenths, which are cut, not rounded: 83.49 seconds gives
  // 834, then 1, 23 and 4.
  const std::int64_t tenths = std::max<Time>(at, 0) * 10 / TimeUnitsPerSecond;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

std::string ViewerTitle(char scene, const MusicPositionRecord& position, Time at, bool paused) {
  char text[160];
  std::snprintf(text, sizeof text, "INTRO - scene %c - frame %llu - pos %u row %u - %s%s",
                scene ? scene : '-',
                static_cast<unsigned long long>(std::max<Time>(at, 0) / FramePeriod),
                position.Order, position.Row, ClockText(at).c_str(), paused ? " - paused" : "");
  return text;
}

std::uint8_t MessageOpacity(Time age) {
  if (age < MessageDuration) return 255;
  const Time into = age - MessageDuration;
  if (into >= MessageFade) return 0;
  // Whole frames into the fade: the window is drawn anew once a frame at most.
  const Time stepped = into - into % FramePeriod;
  // The result is constant within a step, so overlays that differ in nothing else compare equal.
  return static_cast<std::uint8_t>(255 - stepped * 255 / MessageFade);
}

std::vector<std::string> HelpLines() {
  return {
      "Space, p     pause / play",
      "Left, Right  back / on 5 seconds",
      "Down, Up     back / on 1 minute",
      "PgUp, PgDn   previous / next scene",
      "Home         the start",
      ", .          one frame back / on",
      "s            save the frame as PNG",
      "f, F11       fullscreen",
      "m            mute",
      "9, 0         volume down / up",
      "l            loop the show",
      "i            study overlay",
      "?, F1        these keys",
      "q, Esc       end the show",
  };
}

std::string SavedFrameLine(std::uint64_t frame, const std::string& name) {
  return "Frame " + std::to_string(frame) + " saved as " + name + "\n";
}

}  // namespace platform
