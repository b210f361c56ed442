// The SDL window that shows mode 13h: the interactive back end on Linux, with the audio
// device, the keys and the host (clock, child programs) beside it in sdl/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "outputs/frame_expansion.h"
#include "outputs/outputs.h"
#include "outputs/sharp_scaler.h"
#include "presentation/scenes_and_title.h"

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
  void SetOverlay(const Overlay& overlay) override;
  void Redraw() override;
  // The title the window itself has (empty without a window).
  std::string WindowTitle() const;

  bool HasWindow() const { return window_ != nullptr; }
  bool Fullscreen() const { return fullscreen_; }
  void ToggleFullscreen();

  // How the picture reaches the window: scaled by the renderer (a GPU), or scaled here
  // straight into the window's pixels (no GPU: a software renderer or no renderer at all).
  enum class Presentation { None, Renderer, Surface };
  Presentation Presenting() const { return presentation_; }
  // For tests: use the renderer even when it is a software one (SDL's, on the dummy video
  // driver). Takes effect when the window opens.
  void PreferRenderer(bool prefer) { preferRenderer_ = prefer; }
  // For tests: what the window shows now, 0xFFRRGGBB, row after row; the window itself.
  bool ReadShown(std::vector<std::uint32_t>& pixels, int& width, int& height);
  SDL_Window* Window() const { return window_; }

 private:
  friend std::unique_ptr<FrameSink> MakeWindowSink(bool fullscreen);
  explicit WindowSink(bool fullscreen);
  SDL_Window* CreateWindow(std::uint32_t flags) const;
  void ProbeGpu();
  void Open();
  bool OpenRenderer();
  void Close();
  void Present();
  void PresentOnSurface(const SharpScaler::RowSpans* changed);
  bool PresentBlackOnSurface();
  void PresentWithRenderer();
  void PaintOverlayWithRenderer(int width, int height);

  bool fullscreen_;
  bool openFailed_ = false;
  SDL_Window* window_ = nullptr;
  // Made hidden before the show, to learn whether there is a GPU; the window to open in.
  SDL_Window* standby_ = nullptr;
  bool gpu_ = false;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Presentation presentation_ = Presentation::None;
  bool preferRenderer_ = false;
  // The renderer's path: the frame in colours, and its enlargement by whole multiples that
  // the GPU brings down to the window's size with a linear filter.
  std::vector<std::uint32_t> rgb_;
  SDL_Texture* enlarged_ = nullptr;
  int enlargedWidth_ = 0, enlargedHeight_ = 0;
  bool targetsWork_ = true;
  // The surface's path: the scaler for the window's size, and a buffer for a surface whose
  // pixels are not 0xXXRRGGBB.
  SharpScaler scaler_;
  SharpScaler::RowSpans changed_{};
  std::vector<std::uint32_t> converted_;
  std::vector<ViewerCommand> commands_;
  std::string title_ = "INTRO";
  // What is shown over the picture; whether it has changed since it was drawn; on the
  // surface's path, where it was drawn last (the picture is drawn there again before it).
  Overlay overlay_;
  bool overlayChanged_ = false;
  FrameRect overlayArea_{0, 0, 0, 0};
  // The frame last drawn: from the window's opening, black.
  std::array<std::uint8_t, 64000> lastPixels_{};
  std::array<std::uint8_t, 768> lastDac_{};
};

}  // namespace platform
