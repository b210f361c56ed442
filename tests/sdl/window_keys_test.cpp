// The window's keys and its close button, through SDL's event queue on the dummy video
// driver: F11, f and Alt+Enter toggle fullscreen, Esc, q and closing the window end the show,
// and the viewer's keys come out as its commands.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/vga.h"
#include "sdl/window.h"
#include "tests/support/harness.h"

namespace {

// Queues a key press with no matching release. The event waits in SDL's queue until a later
// WaitRetrace lets the window read it, so a test sees no effect before it has run a frame.
void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.keysym.mod = mod;
  event.key.repeat = repeat ? 1 : 0;
  SDL_PushEvent(&event);
}

class WindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when its video subsystem starts, so it has to be set before the sink
    // and its window exist; otherwise the tests would need a real display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto sink = platform::MakeWindowSink(false);
    ASSERT_NE(sink, nullptr);
    // A non-owning pointer, taken before the sink is moved away: the vector and then the virtual
    // machine receive the ownership, and the tests keep only this way to reach the window.
    window_ = static_cast<platform::WindowSink*>(sink.get());
    std::vector<std::unique_ptr<platform::FrameSink>> sinks;
    sinks.push_back(std::move(sink));
    BootVirtualMachine(std::move(sinks));
    SetVideoMode(GraphicsMode);
    ASSERT_TRUE(window_->HasWindow());
  }
  void TearDown() override { platform::Shutdown(); }

  // Runs frames until the show is asked to end; returns the exit code asked for, or -1.
  static int AbortWithin(int frames) {
    // A request to end the show comes out of WaitRetrace as a platform::Abort exception. Since an
    // orderly end carries code 0, -1 is left to mean that all the frames ran without one.
    try {
      for (int i = 0; i < frames; ++i) WaitRetrace();
    } catch (const platform::Abort& abort) {
      return abort.ExitCode;
    }
    return -1;
  }

  platform::WindowSink* window_ = nullptr;
};

TEST_F(WindowKeys, FullscreenTogglesWithF11FAndAltEnter) {
  // Each key gets a frame of its own: two toggles handled in the same frame would cancel out, and
  // the check could not tell them from two ignored keys.
  PushKey(SDLK_F11);
  WaitRetrace();
  EXPECT_TRUE(window_->Fullscreen());
  PushKey(SDLK_RETURN, KMOD_LALT);
  WaitRetrace();
  EXPECT_FALSE(window_->Fullscreen());
  PushKey(SDLK_f);
  WaitRetrace();
  EXPECT_TRUE(window_->Fullscreen());
  PushKey(SDLK_f, KMOD_NONE, true);  // held, it does not flicker
  WaitRetrace();
  EXPECT_TRUE(window_->Fullscreen());
  PushKey(SDLK_f);
  WaitRetrace();
  EXPECT_FALSE(window_->Fullscreen());
  PushKey(SDLK_RETURN);  // Enter alone does nothing
  WaitRetrace();
  EXPECT_FALSE(window_->Fullscreen());
  EXPECT_EQ(AbortWithin(3), -1);
}

TEST_F(WindowKeys, EscapeEndsTheShowInOrder) {
  PushKey(SDLK_ESCAPE);
  EXPECT_EQ(AbortWithin(3), 0);
}

TEST_F(WindowKeys, ClosingTheWindowEndsTheShowInOrder) {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
  EXPECT_EQ(AbortWithin(3), 0);
}

TEST_F(WindowKeys, QEndsTheShowInOrder) {
  PushKey(SDLK_q);
  EXPECT_EQ(AbortWithin(3), 0);
}

TEST_F(WindowKeys, TheViewersKeysGiveItsCommands) {
  using Kind = platform::ViewerCommand::Kind;
  // Percent and Mod come last with defaults, so a row names them only for the volume keys and for
  // the shifted slash.
  struct Case {
    SDL_Keycode Key;
    Kind What;
    int Seconds;
    int Percent = 0;
    Uint16 Mod = KMOD_NONE;
  };
  const Case cases[] = {
      {SDLK_SPACE, Kind::TogglePause, 0},
      {SDLK_p, Kind::TogglePause, 0},
      {SDLK_LEFT, Kind::Seek, -5},
      {SDLK_RIGHT, Kind::Seek, 5},
      {SDLK_UP, Kind::Seek, 60},
      {SDLK_DOWN, Kind::Seek, -60},
      {SDLK_PAGEUP, Kind::PreviousScene, 0},
      {SDLK_PAGEDOWN, Kind::NextScene, 0},
      {SDLK_HOME, Kind::Start, 0},
      {SDLK_PERIOD, Kind::StepForward, 0},
      {SDLK_COMMA, Kind::StepBack, 0},
      {SDLK_s, Kind::Screenshot, 0},
      {SDLK_m, Kind::ToggleMute, 0},
      {SDLK_9, Kind::Volume, 0, -5},
      {SDLK_0, Kind::Volume, 0, 5},
      {SDLK_l, Kind::ToggleLoop, 0},
      {SDLK_i, Kind::ToggleStudy, 0},
      {SDLK_F1, Kind::ToggleHelp, 0},
      {SDLK_SLASH, Kind::ToggleHelp, 0, 0, KMOD_LSHIFT},  // '?'
  };
  // The whole table is queued before a single frame runs, so this also checks that one frame
  // drains the queue and that the commands keep the order of the keys.
  for (const Case& c : cases) PushKey(c.Key, c.Mod);
  PushKey(SDLK_x);      // no command
  PushKey(SDLK_SLASH);  // '/' alone: none
  WaitRetrace();
  const auto commands = window_->TakeCommands();
  // Fatal on a mismatch, because the loop indexes both lists with the same i. A command from x or
  // the plain slash would make 20 instead of 19.
  ASSERT_EQ(commands.size(), std::size(cases));
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(commands[i].What, cases[i].What);
    EXPECT_EQ(commands[i].Seconds, cases[i].Seconds);
    EXPECT_EQ(commands[i].Percent, cases[i].Percent);
  }
  // No frame runs between the two calls, so an empty second result shows that taking the commands
  // also removes them.
  EXPECT_TRUE(window_->TakeCommands().empty());
  EXPECT_EQ(AbortWithin(3), -1);
}

TEST_F(WindowKeys, HeldKeysRepeatSeeksStepsAndTheVolumeOnly) {
  // Of the eleven repeated presses only the last three may give commands. The held q would show as
  // an Abort out of WaitRetrace rather than as an extra command.
  for (SDL_Keycode key : {SDLK_SPACE, SDLK_s, SDLK_HOME, SDLK_q, SDLK_m, SDLK_l, SDLK_i, SDLK_F1}) {
    PushKey(key, KMOD_NONE, true);
  }
  PushKey(SDLK_RIGHT, KMOD_NONE, true);
  PushKey(SDLK_PERIOD, KMOD_NONE, true);
  PushKey(SDLK_0, KMOD_NONE, true);
  WaitRetrace();
  const auto commands = window_->TakeCommands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].What, platform::ViewerCommand::Kind::Seek);
  EXPECT_EQ(commands[1].What, platform::ViewerCommand::Kind::StepForward);
  EXPECT_EQ(commands[2].What, platform::ViewerCommand::Kind::Volume);
  EXPECT_EQ(AbortWithin(3), -1);
}

TEST_F(WindowKeys, TheTitleIsTheWindows) {
  window_->SetTitle("INTRO - scene B - frame 1505 - pos 4 row 12 - 0:21.5 - paused");
  EXPECT_EQ(window_->WindowTitle(),
            "INTRO - scene B - frame 1505 - pos 4 row 12 - 0:21.5 - paused");
  // A window opened later takes the title it was given.
  SetVideoMode(TextMode);
  // Set between the two mode changes, so the sink has to keep the text until graphics mode
  // returns.
  window_->SetTitle("INTRO - scene C - frame 2940 - pos 9 row 0 - 0:42.0");
  SetVideoMode(GraphicsMode);
  EXPECT_EQ(window_->WindowTitle(), "INTRO - scene C - frame 2940 - pos 9 row 0 - 0:42.0");
}

}  // namespace
