// The glass cubes on the screen the opening picture leaves, as the show runs them: the
// picture outside the glass stays as scene A left it, frame after frame, and the hue map
// and the colours are as they were when the scene ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/screen.h"
#include "gfx/vga.h"
#include "scenes/glass_cubes.h"
#include "scenes/scenes.h"
#include "tests/scenes/glass_watch.h"
#include "tests/support/harness.h"

namespace {

using namespace glass_watch;

TEST(GlassCubesAfterThePicture, KeepThePictureOutsideTheGlass) {
  if (!std::filesystem::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no module yet";
  SceneRun run;
  const std::string out = INTRO_ARTIFACT_DIR;
  std::filesystem::create_directories(out);
  run.Snapshots = {{2, 70, out + "/glass_cube_a.png"},
                   {6, 1000, out + "/glass_cubes_rising.png"},
                   {7, 1300, out + "/glass_cubes_both.png"}};
  run.Watching = false;
  WatchScene(run);
  StartShowMusic();
  BuildRowOffsets();
  RunPictureReveal();
  run.Watching = true;
  const std::vector<std::uint8_t> hues(ScreenBuffer.Base(), ScreenBuffer.Base() + 65536);
  Palette before, after;
  GetPalette(before);
  RunGlassCubes();
  // The scene only reads the hue map and never touches the colours.
  EXPECT_TRUE(std::equal(hues.begin(), hues.end(), ScreenBuffer.Base()));
  GetPalette(after);
  EXPECT_EQ(before, after);
  Finish(run);
  EXPECT_TRUE(run.Faults.empty()) << run.Faults.front();
  const std::vector<PhaseSpan> spans = CheckPhases(run);
  Report("glass cubes after the opening picture", spans, run);
}

}  // namespace
