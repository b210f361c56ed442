// The whole show on the virtual clock, twice: the same frames and the same audio.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gfx/vga.h"
#include "machine/sound.h"
#include "outputs/outputs.h"
#include "show/sequencer.h"
#include "sync/position.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Plays the show from the music's start to its end as INTRO does, headless, with the hash
// sink and the WAV recorder; writes the hash line to `hashPath`.
int PlayShow(const fs::path& wavPath, const fs::path& hashPath) {
  platform::MachineConfig config;
  config.Sinks.push_back(platform::MakeHashSink());
  std::string error;
  config.Audio = platform::MakeWavRecorder(wavPath.string(), error);
  if (!config.Audio) return 5;
  platform::Boot(std::move(config));
  platform::GusReset();
  platform::GusLoadModule(INTRO_MODULE_PATH);
  if (!platform::ModuleLoaded) return 2;
  platform::GusStartPlay();
  try {
    RunShow();
    WaitUntil(Pos::Row, 60);
  } catch (const platform::ProgramEnd&) {
    return 3;
  } catch (const platform::Abort&) {
    return 4;
  }
  platform::GusStopPlay();
  platform::GusUnloadModule();
  SetVideoMode(TextMode);
  platform::Shutdown();
  const platform::FrameHash hash = platform::LastFrameHash();
  std::ofstream(hashPath) << std::hex << hash.Value << " " << std::dec << hash.Frames;
  return platform::OutputFailed() ? 5 : 0;
}

// Each run in a fresh process, so that no scene's state carries over from the first.
int PlayShowInChild(const fs::path& wavPath, const fs::path& hashPath) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(PlayShow(wavPath, hashPath));
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(WholeShow, TwoHeadlessRunsGiveTheSameFramesAndAudio) {
  if (!fs::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no " << INTRO_MODULE_PATH;
  const intro_test::TempFolder folder;
  const fs::path& dir = folder.Path();
  ASSERT_EQ(PlayShowInChild(dir / "a.wav", dir / "a.hash"), 0);
  ASSERT_EQ(PlayShowInChild(dir / "b.wav", dir / "b.hash"), 0);
  const std::string hash = ReadFile(dir / "a.hash"), wav = ReadFile(dir / "a.wav");
  std::printf("frame hash and frame count: %s; audio: %zu bytes\n", hash.c_str(), wav.size());
  EXPECT_EQ(ReadFile(dir / "b.hash"), hash);
  EXPECT_GT(wav.size(), 44u + 4u * 44100 * 60) << "less than a minute of music";
  EXPECT_TRUE(ReadFile(dir / "b.wav") == wav) << "the recordings differ";
}
