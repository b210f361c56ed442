// The SDL window that shows mode 13h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/machine.h"
#include "platform/outputs.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

// Shows mode 13h in a resizable window that exists only while that mode is set. Made by
// MakeWindowSink, which starts SDL's video.
class WindowSink final : public FrameSink {
 public:
  ~WindowSink() override;
  WindowSink(const WindowSink&) = delete;
  WindowSink& operator=(const WindowSink&) = delete;

  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels, const std::uint8_t* dac) override;
  void ModeSet(std::uint8_t mode) override;
  void Poll() override;
  void Finish() override;
  std::vector<ViewerCommand> TakeCommands() override;
  void SetTitle(const std::string& title) override;
  const std::string& Title() const { return title_; }
  // The title the window itself has (empty without a window).
  std::string WindowTitle() const;

  bool HasWindow() const { return window_ != nullptr; }
  bool Fullscreen() const { return fullscreen_; }
  void ToggleFullscreen();

 private:
  friend std::unique_ptr<FrameSink> MakeWindowSink(bool fullscreen);
  explicit WindowSink(bool fullscreen);
  void Open();
  void Close();
  void Present();

  bool fullscreen_;
  bool openFailed_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> rgb_;
  std::vector<ViewerCommand> commands_;
  std::string title_ = "INTRO";
  // The frame last drawn.
  bool shown_ = false;
  std::array<std::uint8_t, 64000> lastPixels_;
  std::array<std::uint8_t, 768> lastDac_;
};

}  // namespace platform
