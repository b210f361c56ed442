// The window on the web: the page's canvas. At every retrace the snapshot goes to the page,
// which draws the latest one at each of the browser's animation frames, whatever the
// display's rate; the picture sits in the largest 4:3 rectangle the window allows, chosen
// as on Linux. Esc or q (sent by the page while the picture shows) asks for an orderly end;
// the page itself pauses the show (web/host.cpp holds it at its next wait and
// takes the other viewer keys).
#include <emscripten.h>

#include "outputs/frame_expansion.h"
#include "outputs/outputs.h"
#include "presentation/scenes_and_title.h"

// The frame, with the page's title as it shows the frame and as it shows it paused.
EM_JS(void, web_show_frame,
      (double number, const std::uint8_t* pixels, const std::uint8_t* dac, const char* title,
       const char* pausedTitle),
      {
        Module.host.showFrame(number, HEAPU8.subarray(pixels, pixels + 64000),
                              HEAPU8.subarray(dac, dac + 768),
                              [ UTF8ToString(title), UTF8ToString(pausedTitle) ]);
      });
EM_JS(void, web_set_mode, (int mode), { Module.host.setMode(mode); });
EM_JS(int, web_window_width, (), { return Module.host.windowSize()[0]; });
EM_JS(int, web_window_height, (), { return Module.host.windowSize()[1]; });
EM_JS(void, web_place_picture, (int x, int y, int width, int height),
      { Module.host.placePicture(x, y, width, height); });

// Called by the page when Esc or q is pressed over the picture.
extern "C" EMSCRIPTEN_KEEPALIVE void web_request_end() {
  platform::RequestAbort(0);
}

namespace platform {
namespace {

class CanvasSink final : public FrameSink {
 public:
  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    // The title says what the window's does: the scene, the music position and the time.
    const Time at = static_cast<Time>(frame) * FramePeriod;
    const std::string title = ViewerTitle(CurrentScene(), MusicPosition(), at, false);
    const std::string paused = ViewerTitle(CurrentScene(), MusicPosition(), at, true);
    web_show_frame(static_cast<double>(frame), pixels, dac, title.c_str(), paused.c_str());
  }
  void ModeSet(std::uint8_t mode) override {
    web_set_mode(mode);
    if (mode == 0x13) Poll();
  }
  // The window's size in device pixels is looked at every frame; a new size places the
  // picture anew.
  void Poll() override {
    const int width = web_window_width(), height = web_window_height();
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    const FrameRect fit = FitFrame(width, height);
    web_place_picture(fit.X, fit.Y, fit.Width, fit.Height);
  }

 private:
  int width_ = -1, height_ = -1;
};

}  // namespace

std::unique_ptr<FrameSink> MakeWindowSink(bool /*fullscreen: the page's button and F11*/) {
  return std::make_unique<CanvasSink>();
}

// The page's canvas is drawn by the browser, which needs no probe.
void StartWindowProbe() {}
void PrepareWindow() {}

std::vector<std::string> WindowLibraryVersions() {
  return {};
}

bool WindowPossible() {
  return true;
}

std::string NoWindowMessage() {
  return "no canvas to draw on";
}

}  // namespace platform
