// The on-screen display in the window's own pixels, on SDL's dummy video driver with a clock
// the test moves: each command shows over the picture and is gone once it has faded; the
// panels stay until their key is pressed again; the frame itself (a screenshot) never holds
// any of it. Both ways of drawing: into the window's surface, and with a renderer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outputs/outputs.h"
#include "outputs/sharp_scaler.h"
#include "png_io.h"
#include "sdl/window.h"
#include "show/credits.h"
#include "show/viewer.h"
#include "tests/support/harness.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FramePeriod;
using platform::Time;
using Kind = platform::ViewerCommand::Kind;
using Pixels = std::vector<std::uint32_t>;

constexpr Time Second = platform::TimeUnitsPerSecond;
constexpr Time Faded = platform::MessageDuration + platform::MessageFade + FramePeriod;

Time FakeNow = 0;
Time FakeClock() {
  return FakeNow;
}

class WindowDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BootVirtualMachine();
    StartShowMusic();
    processes_ = new platform::ShowProcesses;
    ASSERT_TRUE(processes_->Start(RunShowToTheLastRow));
    while (!processes_->Ended()) processes_->Update(1000);
  }
  static void TearDownTestSuite() { delete processes_; }

  void TearDown() override {
    viewer_.reset();
    sink_.reset();
  }

  // A window drawn on its surface, or by SDL's software renderer when `renderer`.
  Viewer& Open(bool renderer = false) {
    FakeNow = 0;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    viewer_.reset();
    sink_ = platform::MakeWindowSink(false);
    window_ = static_cast<platform::WindowSink*>(sink_.get());
    window_->PreferRenderer(renderer);
    viewer_ = std::make_unique<Viewer>(*processes_, *window_, nullptr, FakeClock);
    return *viewer_;
  }
  void Advance(Time step) {
    FakeNow += step;
    Settle();
  }
  void Settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      viewer_->Turn(2);
      const Time now = viewer_->ShowTime();
      const std::uint64_t shown = viewer_->Displayed() ? viewer_->Displayed()->Number : 0;
      if (!viewer_->Seeking() &&
          (now < FramePeriod || shown == static_cast<std::uint64_t>(now / FramePeriod)))
        break;
    }
    viewer_->Turn(0);
  }
  Pixels Read() {
    Pixels pixels;
    int width = 0, height = 0;
    EXPECT_TRUE(window_->ReadShown(pixels, width, height));
    width_ = width;
    height_ = height;
    return pixels;
  }
  // The frame on display, scaled as the window's surface shows it with nothing over it;
  // black before the first.
  Pixels Bare() {
    platform::SharpScaler scaler;
    scaler.Configure(width_, height_, platform::FitFrame(width_, height_));
    Pixels pixels(static_cast<std::size_t>(width_) * height_, 0xFF000000u);
    if (const platform::StreamFrame* frame = viewer_->Displayed()) {
      scaler.Scale(frame->Pixels(), frame->Dac(), pixels.data(), width_);
    }
    return pixels;
  }
  static std::size_t Differing(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
  }
  // Differing pixels in the rows [top, bottom) of the window.
  std::size_t DifferingIn(const Pixels& a, const Pixels& b, int top, int bottom) const {
    std::size_t count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < width_; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
        count += a[i] != b[i];
      }
    }
    return count;
  }
  // Saves the window's pixels where the tests leave pictures to look at.
  void Keep(const Pixels& pixels, const char* name) const {
    std::filesystem::create_directories(INTRO_ARTIFACT_DIR);
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels.data()), width_,
                                           height_, 32, width_ * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SaveBMP(surface, (std::string(INTRO_ARTIFACT_DIR) + "/" + name).c_str());
    SDL_FreeSurface(surface);
  }

  static platform::ShowProcesses* processes_;
  std::unique_ptr<platform::FrameSink> sink_;
  platform::WindowSink* window_ = nullptr;
  std::unique_ptr<Viewer> viewer_;
  int width_ = 0, height_ = 0;
};

platform::ShowProcesses* WindowDisplay::processes_ = nullptr;

TEST_F(WindowDisplay, EachCommandShowsOverThePictureUntilItHasFaded) {
  struct Case {
    const char* Name;
    platform::ViewerCommand Command;
    bool Paused;  // given to a paused show
  };
  const Case cases[] = {
      {"pause", {Kind::TogglePause}, false},
      {"play", {Kind::TogglePause}, true},
      {"seek", {Kind::Seek, 5}, false},
      {"seek back, paused", {Kind::Seek, -5}, true},
      {"next scene", {Kind::NextScene}, false},
      {"home", {Kind::Start}, true},
      {"step forward", {Kind::StepForward}, false},
      {"step back", {Kind::StepBack}, true},
      {"volume", {Kind::Volume, 0, -5}, false},
      {"mute", {Kind::ToggleMute}, true},
      {"loop", {Kind::ToggleLoop}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    Viewer& viewer = Open();
    viewer.Begin(40 * Second, test.Paused);
    Settle();
    const Pixels before = Read();
    ASSERT_EQ(window_->Presenting(), platform::WindowSink::Presentation::Surface);
    EXPECT_EQ(before, Bare());
    viewer.Apply(test.Command);
    Settle();
    const Pixels shown = Read();
    if (test.Command.What == Kind::TogglePause && !test.Paused) Keep(shown, "osd_pause.bmp");
    const std::size_t covered = Differing(shown, Bare());
    EXPECT_GT(covered, 500u);
    // The message sits in the top quarter, over the picture and nowhere else.
    EXPECT_EQ(DifferingIn(shown, Bare(), height_ / 4, height_), 0u);
    // Still there just before it starts to fade, and all gone after.
    Advance(platform::MessageDuration - FramePeriod);
    EXPECT_GT(Differing(Read(), Bare()), 500u);
    Advance(Faded);
    EXPECT_EQ(Read(), Bare());
  }
}

// In a window wider than the picture the message lies partly beside it, on black: that is
// drawn again too as it fades, while the show plays on under it.
TEST_F(WindowDisplay, AMessageBesideThePictureGoesToo) {
  Viewer& viewer = Open();
  viewer.Begin(40 * Second);
  SDL_SetWindowSize(window_->Window(), 1280, 720);
  Settle();
  Read();
  ASSERT_EQ(width_, 1280);
  ASSERT_GT(platform::FitFrame(width_, height_).X, 0);
  viewer.Apply({Kind::Seek, 5});
  Settle();
  EXPECT_GT(Differing(Read(), Bare()), 500u);
  for (Time t = 0; t < Faded; t += FramePeriod) Advance(FramePeriod);
  EXPECT_EQ(Read(), Bare());
}

TEST_F(WindowDisplay, ASeekShowsItsBarWithTheScenesMarked) {
  Viewer& viewer = Open();
  viewer.Begin(40 * Second, true);
  Settle();
  viewer.Apply({Kind::NextScene});
  Settle();
  const platform::Overlay& overlay = viewer.ShownOverlay();
  ASSERT_TRUE(overlay.Bar);
  ASSERT_EQ(overlay.Marks.size(), 6u);
  const Time end = processes_->EndTime();
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(overlay.Marks[i].Letter, static_cast<char>('A' + i));
    EXPECT_DOUBLE_EQ(overlay.Marks[i].At,
                     static_cast<double>(processes_->Scenes()[i].At) / static_cast<double>(end));
  }
  const char scene = platform::SceneAt(processes_->Scenes(), viewer.ShowTime());
  EXPECT_DOUBLE_EQ(overlay.BarAt, static_cast<double>(viewer.ShowTime()) / end);
  ASSERT_EQ(overlay.Message.size(), 1u);
  EXPECT_EQ(overlay.Message[0], platform::ClockText(viewer.ShowTime()) + " / " +
                                    platform::ClockText(end) + "  scene " + scene);
  Keep(Read(), "osd_seek.bmp");
}

// The window's first picture is the show's start, black; its first 77 retraces are black
// too and are not drawn again, nor is a resize then scaled; the first picture that is not
// black is drawn whole. Both ways of drawing.
TEST_F(WindowDisplay, TheShowsBlackStartAndItsFirstPicture) {
  for (const bool renderer : {false, true}) {
    SCOPED_TRACE(renderer ? "renderer" : "surface");
    Viewer& viewer = Open(renderer);
    viewer.Begin(0);
    Settle();
    const auto black = [&] {
      const Pixels pixels = Read();
      return !pixels.empty() && Differing(pixels, Pixels(pixels.size(), 0xFF000000u)) == 0;
    };
    EXPECT_TRUE(black());
    Advance(2 * FramePeriod);
    ASSERT_EQ(viewer.Displayed()->Number, 2u);
    EXPECT_TRUE(black());
    SDL_SetWindowSize(window_->Window(), 640, 480);
    Advance(FramePeriod);
    EXPECT_TRUE(black());
    EXPECT_EQ(width_, 640);
    Advance(80 * FramePeriod);
    const Pixels shown = Read();
    // The renderer scales with its own filter; the surface as the sharp scaler does.
    if (!renderer) {
      EXPECT_EQ(Differing(shown, Bare()), 0u);
    }
    EXPECT_GT(Differing(shown, Pixels(shown.size(), 0xFF000000u)), 0u);
  }
}

TEST_F(WindowDisplay, TheRendererShowsTheDisplayToo) {
  Viewer& viewer = Open(true);
  viewer.Begin(40 * Second);
  Settle();
  ASSERT_EQ(window_->Presenting(), platform::WindowSink::Presentation::Renderer);
  const Pixels before = Read();
  viewer.Apply({Kind::TogglePause});
  Settle();
  EXPECT_GT(Differing(Read(), before), 500u);
  Advance(Faded);
  EXPECT_EQ(Read(), before);
  viewer.Apply({Kind::ToggleHelp});
  Settle();
  EXPECT_GT(Differing(Read(), before), 5000u);
  viewer.Apply({Kind::ToggleHelp});
  Settle();
  EXPECT_EQ(Read(), before);
}

TEST_F(WindowDisplay, PanelsStayUntilTheirKeyIsPressedAgain) {
  for (const Kind key : {Kind::ToggleHelp, Kind::ToggleStudy}) {
    SCOPED_TRACE(key == Kind::ToggleHelp ? "help" : "study");
    Viewer& viewer = Open();
    viewer.Begin(40 * Second, true);
    Settle();
    viewer.Apply({key});
    Settle();
    EXPECT_GT(Differing(Read(), Bare()), 5000u);
    Keep(Read(), key == Kind::ToggleHelp ? "osd_help.bmp" : "osd_study.bmp");
    Advance(5 * Second);
    EXPECT_GT(Differing(Read(), Bare()), 5000u);
    // Playing, the study panel follows every frame.
    viewer.Apply({Kind::TogglePause});
    for (int i = 0; i < 3; ++i) {
      Advance(FramePeriod);
      const std::uint64_t frame = viewer.Displayed()->Number;
      if (key == Kind::ToggleStudy) {
        ASSERT_FALSE(viewer.ShownOverlay().Study.empty());
        const std::vector<std::string>& study = viewer.ShownOverlay().Study;
        ASSERT_EQ(study.size(), 6u);
        EXPECT_EQ(study[0].rfind("frame " + std::to_string(frame) + " ", 0), 0u) << study[0];
        // Every retrace since the show went on has been shown.
        EXPECT_EQ(study[4], "frames shown " + std::to_string(i + 1) + " of " +
                                std::to_string(i + 1) + " retraces");
      }
    }
    viewer.Apply({key});
    Advance(Faded);
    EXPECT_EQ(Read(), Bare());
  }
}

// What `s` saves is the frame itself, while the window shows the message over it.
TEST_F(WindowDisplay, AScreenshotHoldsNoneOfTheDisplay) {
  intro_test::TempFolder folder;
  Viewer& viewer = Open();
  viewer.Begin(40 * Second, true);
  viewer.Apply({Kind::ToggleStudy});
  viewer.Apply({Kind::ToggleHelp});
  Settle();
  const std::string name = platform::FrameFileName(viewer.Displayed()->Number);
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  testing::internal::CaptureStdout();
  viewer.Apply({Kind::Screenshot});
  testing::internal::GetCapturedStdout();
  std::filesystem::current_path(here);
  Settle();
  ASSERT_EQ(viewer.ShownOverlay().Message, std::vector<std::string>{"Saved " + name});
  EXPECT_GT(Differing(Read(), Bare()), 5000u);
  IndexedImage image;
  std::string error;
  ASSERT_TRUE(ReadIndexedPng((folder / name).string(), image, error)) << error;
  ASSERT_EQ(image.Pixels.size(), 64000u);
  EXPECT_EQ(std::memcmp(image.Pixels.data(), viewer.Displayed()->Pixels(), 64000), 0);
}

}  // namespace
