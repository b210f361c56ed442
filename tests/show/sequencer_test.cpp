// The whole show on the virtual clock: the scenes in their order, the hand-over of
// ScreenBuffer and the black screen scene E starts on.
#include "show/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "machine/heap.h"
#include "machine/sound.h"
#include "sync/position.h"
#include "tests/support/harness.h"

namespace {

TEST(Sequencer, RunsTheScenesInTheirPlacesAndReleasesEveryBlock) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  std::uint64_t firstFrameOfPosition21 = 0;
  bool blackWhenEBegins = false;
  BootVirtualMachine([&](const CapturedFrame& f) {
    if (f.Position.Order == 21 && firstFrameOfPosition21 == 0) {
      firstFrameOfPosition21 = f.Number;
      blackWhenEBegins = std::all_of(f.Pixels, f.Pixels + 64000, [](auto p) { return p == 0; });
    }
  });
  StartShowMusic();
  RunShow();
  EXPECT_EQ(platform::HeapInUse(), 0u);
  EXPECT_LE(platform::HeapPeak(), 326144u);
  // Scene F's last step follows row 24 of position 26; the ending then waits for row 60.
  EXPECT_EQ(platform::MusicPosition().Order, 26);
  WaitUntil(Pos::Row, 60);
  EXPECT_EQ(platform::MusicPosition().Order, 26);
  EXPECT_NE(firstFrameOfPosition21, 0u);
  EXPECT_TRUE(blackWhenEBegins);
  platform::Shutdown();
}

}  // namespace
