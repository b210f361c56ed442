// Writes the show's scenes for the page's seek bar, as the show on the virtual clock passes
// them: a JSON object with each scene's letter and start in seconds, and the show's length.
//   web_scene_table MODULE OUTPUT
#include <cstdio>
#include <string>
#include <vector>

#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "show/credits.h"

namespace {

std::vector<std::pair<char, platform::Time>> Starts;

void NoteScene(char scene, platform::Time at) {
  if (Starts.empty() || Starts.back().first < scene) Starts.emplace_back(scene, at);
}

double Seconds(platform::Time at) {
  return static_cast<double>(at) / platform::TimeUnitsPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: web_scene_table MODULE OUTPUT\n", stderr);
    return 2;
  }
  platform::Boot(platform::MachineConfig{});
  platform::internal::SetReports(NoteScene, nullptr);
  platform::GusReset();
  platform::GusLoadModule(argv[1]);
  if (!platform::ModuleLoaded) {
    std::fprintf(stderr, "web_scene_table: cannot load %s\n", argv[1]);
    return 1;
  }
  platform::GusStartPlay();
  RunShowToTheLastRow();
  const platform::Time end = platform::Now();
  platform::Shutdown();
  std::string json = "{\"scenes\": [";
  for (std::size_t i = 0; i < Starts.size(); ++i) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s{\"letter\": \"%c\", \"at\": %.6f}", i ? ", " : "",
                  Starts[i].first, Seconds(Starts[i].second));
    json += entry;
  }
  char tail[48];
  std::snprintf(tail, sizeof tail, "], \"length\": %.6f}\n", Seconds(end));
  json += tail;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fputs(json.c_str(), out) < 0 || std::fclose(out) != 0) {
    std::fprintf(stderr, "web_scene_table: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
