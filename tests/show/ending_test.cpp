// INTRO's ending as a process: after the show, and when a signal asks for an end, the
// module file is deleted and the credits close the output.
#include <gtest/gtest.h>

#include <csignal>

#include "machine/vga.h"
#include "show/credits.h"
#include "tests/show/intro_process.h"
#include "tests/support/harness.h"
#include "tests/support/test_module.h"

namespace {

using namespace intro_test;

const std::string MusicLines =
    "Initializing Gus...\nFound a gus at base 544.\n"
    "Loading module... (if this fails we're probably out of mem !)\n";

TEST(Ending, AfterTheShowTheModuleFileIsGoneAndTheCreditsAreShown) {
  const fs::path extractor = INTRO_OUTPUT_DIR "/KOLVEN.MOD";
  if (!fs::exists(extractor)) GTEST_SKIP() << "KOLVEN.MOD is not built yet";
  TempFolder folder;
  fs::copy_file(extractor, folder / "KOLVEN.MOD");
  const RunResult r = RunIntro(folder.Path(), {"--headless", "--timeline", "timeline.txt"}, "y\n");
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, Notice + MusicLines + CreditsText());
  EXPECT_EQ(r.Err, "");
  EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
  // The last line of the timeline is the ending's wait for row 60.
  std::ifstream timeline(folder / "timeline.txt");
  std::string line, last;
  while (std::getline(timeline, line)) last = line;
  EXPECT_NE(last.find("credits.cpp"), std::string::npos) << last;
}

// SIGINT, SIGTERM and SIGHUP while the music plays take the same ending, with their exit
// codes.
TEST(Ending, SignalsEndTheShowInOrder) {
  for (const auto& [signal, code] :
       {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    TempFolder folder;
    TestModule oneOrder;
    oneOrder.Orders = {0};
    const std::vector<std::uint8_t> module = BuildTestModule(oneOrder);
    folder.Write("module", std::string(module.begin(), module.end()));
    folder.WriteScript("KOLVEN.MOD", "cp module 'KOLVEN.$$$'");
    RunSpec spec;
    spec.Args = {"--nosound"};  // the window, in real time: the show is still in its first scene
    spec.Input = "y\n";
    spec.SignalWhen = "Loading module";
    spec.SignalDelay = std::chrono::milliseconds(500);
    spec.SignalToSend = signal;
    spec.Timeout = std::chrono::seconds(30);
    const RunResult r = RunIntro(folder.Path(), spec);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.ExitCode, code);
    EXPECT_EQ(r.Out, Notice + MusicLines + CreditsText());
    EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
  }
}

// A module whose song ends before the show (five positions instead of 26; one pattern
// played fast) ends the show in order, as Esc does, but reports it and fails. On both
// clocks: neither waits for ever.
TEST(Ending, MusicThatEndsBeforeTheShowEndsItWithAnError) {
  if (!fs::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  std::ifstream in(INTRO_MODULE_PATH, std::ios::binary);
  std::string shortSong((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(static_cast<unsigned char>(shortSong[950]), 26);
  shortSong[950] = 5;
  TestModule onePattern;
  onePattern.Orders = {0};
  onePattern.Cells = {{0, 0, 7, 0xF, 1}};  // speed 1: the song lasts 64 ticks
  const std::vector<std::uint8_t> fast = BuildTestModule(onePattern);
  const struct {
    std::vector<std::string> Args;
    std::string Module;
  } cases[] = {{{"--headless"}, shortSong}, {{"--nosound"}, std::string(fast.begin(), fast.end())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    TempFolder folder;
    folder.Write("module", c.Module);
    folder.WriteScript("KOLVEN.MOD", "cp module 'KOLVEN.$$$'");
    RunSpec spec;
    spec.Args = c.Args;
    spec.Input = "y\n";
    spec.Timeout = std::chrono::seconds(60);
    const RunResult r = RunIntro(folder.Path(), spec);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, Notice + MusicLines + CreditsText());
    EXPECT_EQ(r.Err, "intro: the music ended before the show\n");
    EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
  }
}

// A scene that cannot get its heap block ends the program at once: no message, music
// stopped, text mode, exit code 0.
TEST(Ending, MissingHeapBlockEndsWithoutAWord) {
  if (!fs::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  TempFolder folder;
  folder.Write("KOLVEN.$$$", "the module file");
  const fs::path before = fs::current_path();
  fs::current_path(folder.Path());
  platform::MachineConfig config;
  config.HeapSize = 1000;  // too small for the first scene's screen buffer
  platform::Boot(std::move(config));
  StartShowMusic();
  testing::internal::CaptureStdout();
  const int exitCode = RunShowToTheEnd();
  const std::string out = testing::internal::GetCapturedStdout();
  fs::current_path(before);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(platform::GusPlaying());
  EXPECT_FALSE(platform::ModuleLoaded);
  EXPECT_EQ(platform::CurrentMode(), 3);
  EXPECT_FALSE(folder.Has("KOLVEN.$$$"));
  platform::Shutdown();
}

}  // namespace
