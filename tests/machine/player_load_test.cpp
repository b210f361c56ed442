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

// Every tag of the 31-sample layout that libxmp reads is measured by its own channels, so the
// module is played whole; so is one with a junk order entry past the song's length.
TEST(PlayerLoad, EachTagOfTheLongLayoutIsPlayed) {
  const struct {
    const char* Tag;
    int Channels;
    bool JunkEntry = false;
  } tags[] = {{"M.K.", 4}, {"M!K!", 4},  {"1CHN", 1}, {"4CHN", 4},      {"6CHN", 6},
              {"8CHN", 8}, {"10CH", 10}, {"FLT8", 8}, {"M.K.", 4, true}};
  TempFolder folder;
  for (const auto& t : tags) {
    SCOPED_TRACE(t.Tag);
    std::string module = SmallModule(t.Tag, t.Channels);
    if (t.JunkEntry) module[952 + 3] = static_cast<char>(200);
    folder.Write("module", module);
    BootVirtualMachine();
    platform::GusLoadModule((folder / "module").string());
    EXPECT_TRUE(platform::ModuleLoaded);
    platform::Shutdown();
  }
}

// A module that libxmp reads with a loader of another layout than the length rule measures
// is not played: here His Master's Noise, which libxmp takes for an M&K! tag with a finetune
// byte out of its range, and whose effects read outside libxmp's tables on crafted bytes.
TEST(PlayerLoad, OtherLayoutsAreNotPlayed) {
  std::string module = SmallModule("M&K!", 4);
  TempFolder folder;
  folder.Write("module", module);
  BootVirtualMachine();
  platform::GusLoadModule((folder / "module").string());
  EXPECT_TRUE(platform::ModuleLoaded);
  platform::Shutdown();
  module[20 + 24] = 0x30;  // sample 1's finetune byte
  folder.Write("module", module);
  BootVirtualMachine();
  platform::GusLoadModule((folder / "module").string());
  EXPECT_FALSE(platform::ModuleLoaded);
  platform::Shutdown();
  // MED and Epic MegaGames headers whose title length libxmp's tests for those formats read
  // as -1.
  for (const char* name :
       {"med-title-length.mod", "med3-title-length.mod", "psm-title-length.mod"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(INTRO_SOURCE_DIR "/fuzz/regressions/") + name, std::ios::binary);
    folder.Write("module", std::string((std::istreambuf_iterator<char>(in)), {}));
    BootVirtualMachine();
    platform::GusLoadModule((folder / "module").string());
    EXPECT_FALSE(platform::ModuleLoaded);
    platform::Shutdown();
  }
}

}  // namespace
