// The window's keys and its close button, through SDL's event queue on the dummy video
// driver: F11 and Alt+Enter toggle fullscreen, Esc and closing the window end the show.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/vga.h"
#include "platform/sdl/window.h"
#include "tests/support/harness.h"

namespace {

void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

class WindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before SDL starts its video, which reads it then; the 1 replaces a driver already
    // set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto sink = platform::MakeWindowSink(false);
    ASSERT_NE(sink, nullptr);
    // Taken before the sink is moved away below. The pointer owns nothing and must not be used
    // after Shutdown.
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
    // The frame limit lets a test fail instead of running on when no abort comes. As -1 differs
    // from the orderly code 0, tests also use it to check that the show goes on.
    try {
      for (int i = 0; i < frames; ++i) WaitRetrace();
    } catch (const platform::Abort& abort) {
      return abort.ExitCode;
    }
    return -1;
  }

  platform::WindowSink* window_ = nullptr;
};

TEST_F(WindowKeys, FullscreenTogglesWithF11AndAltEnter) {
  PushKey(SDLK_F11);
  WaitRetrace();
  EXPECT_TRUE(window_->Fullscreen());
  // The other shortcut acts on the same state, so it undoes what F11 did.
  PushKey(SDLK_RETURN, KMOD_LALT);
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
  // Stands in for the user closing the window.
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
  EXPECT_EQ(AbortWithin(3), 0);
}

}  // namespace
