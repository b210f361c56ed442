// The --version text: the program's version, its copyright and licence, and the libraries
// it runs with.
#include <string>
#include <vector>

#include "machine/sound.h"
#include "outputs/outputs.h"
#include "show/options.h"

std::string VersionText() {
  std::string text = "intro " INTRO_VERSION
                     "\n"
                     "Copyright (c) 2027 The INTRO developers\n"
                     "License MIT <https://opensource.org/licenses/MIT>: free to use, change "
                     "and share; there is NO WARRANTY.\n";
  std::vector<std::string> libraries = platform::WindowLibraryVersions();
  libraries.push_back(platform::PlayerLibraryVersion());
  for (std::string& video : platform::VideoLibraryVersions()) libraries.push_back(std::move(video));
  for (const std::string& library : libraries) text += library + "\n";
  return text;
}
