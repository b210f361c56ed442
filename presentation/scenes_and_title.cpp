#include "presentation/scenes_and_title.h"

#include <cstdio>

namespace platform {

char SceneAt(const std::vector<SceneStart>& scenes, Time at) {
  char scene = 0;
  for (const SceneStart& s : scenes) {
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
  if (now - scenes[current].At > SceneBackThreshold || current == 0) return current;
  return current - 1;
}

std::string ViewerTitle(char scene, const MusicPositionRecord& position, Time at, bool paused) {
  const std::int64_t tenths = at * 10 / TimeUnitsPerSecond;
  char text[128];
  std::snprintf(text, sizeof text, "INTRO - scene %c - %u:%02u - %lld:%02lld.%lld%s",
                scene ? scene : '-', position.Order, position.Row,
                static_cast<long long>(tenths / 600), static_cast<long long>(tenths / 10 % 60),
                static_cast<long long>(tenths % 10), paused ? " - paused" : "");
  return text;
}

std::string SavedFrameLine(std::uint64_t frame, const std::string& name) {
  return "Frame " + std::to_string(frame) + " saved as " + name + "\n";
}

}  // namespace platform
