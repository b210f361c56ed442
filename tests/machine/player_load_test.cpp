// The player refuses a module that libxmp could load only in part.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "machine/sound.h"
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

// A module of one pattern of `channels` and one sample of 16 words, with `tag`.
std::string SmallModule(const char* tag, int channels) {
  std::string m(1084 + 256 * channels + 32, '\0');
  m[20 + 22 + 1] = 16;  // the sample's length in words
  m[20 + 25] = 64;      // its volume
  m[20 + 29] = 1;       // no loop
  m[950] = 1;           // one position, pattern 0
  m.replace(1080, 4, tag);
  const char note[] = {0x01, static_cast<char>(0xAC), 0x10, 0x00};  // sample 1, period 428
  m.replace(1084, 4, note, 4);
  for (int i = 0; i < 32; ++i) m[1084 + 256 * channels + i] = static_cast<char>(i * 8);
  return m;
}

// Every tag of the 31-sample layout that libxmp reads with plain patterns is measured by
// its own channels, so the module is played whole.
TEST(PlayerLoad, EachTagOfTheLongLayoutIsPlayed) {
  const struct {
    const char* Tag;
    int Channels;
  } tags[] = {{"M.K.", 4}, {"M!K!", 4}, {"4CHN", 4}, {"6CHN", 6}, {"8CHN", 8}, {"10CH", 10}};
  TempFolder folder;
  for (const auto& t : tags) {
    SCOPED_TRACE(t.Tag);
    folder.Write("module", SmallModule(t.Tag, t.Channels));
    BootVirtualMachine();
    platform::GusLoadModule((folder / "module").string());
    EXPECT_TRUE(platform::ModuleLoaded);
    platform::Shutdown();
  }
}

}  // namespace
