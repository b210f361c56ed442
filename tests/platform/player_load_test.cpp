// The player refuses a module that libxmp could load only in part.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/sound.h"
#include "tests/support/harness.h"
#include "tests/support/temp_folder.h"

namespace {

using intro_test::TempFolder;

// Cut short in its sample data, the show's module loads with samples that have a length and
// no data, which libxmp would read through a null pointer when they play.
TEST(PlayerLoad, AModuleCutShortInItsSamplesCannotBePlayed) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  std::ifstream in(INTRO_MODULE_PATH, std::ios::binary);
  const std::string module((std::istreambuf_iterator<char>(in)), {});
  TempFolder folder;
  for (const std::size_t length : {module.size(), std::size_t{52000}}) {
    SCOPED_TRACE(length);
    folder.Write("module", module.substr(0, length));
    BootVirtualMachine();
    platform::GusLoadModule((folder / "module").string());
    EXPECT_EQ(platform::ModuleLoaded, length == module.size());
    platform::Shutdown();
  }
}

}  // namespace
