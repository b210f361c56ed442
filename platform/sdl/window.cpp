/*
 * Shows the 320x200 picture in an SDL window that is created when mode 13h is set and destroyed
 * when another mode replaces it. A changed frame is expanded through its palette into an ARGB
 * buffer, which Present uploads to a texture and draws scaled. Poll turns SDL events into abort
 * requests, redraws, fullscreen switches and commands that queue until TakeCommands collects them.
 * Window, renderer and texture exist together or not at all, so testing window_ is enough.
 */
#include "platform/sdl/window.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/outputs.h"
#include "platform/sdl/keys.h"

namespace platform {

WindowSink::WindowSink(bool fullscreen) : fullscreen_(fullscreen), rgb_(64000, 0xFF000000u) {}

WindowSink::~WindowSink() {
  Close();
  // Balances the SDL_InitSubSystem call in MakeWindowSink, after the window is gone.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowSink::Open() {
  // One failure rules out later attempts, so setting the mode again does not repeat the message.
  if (window_ || openFailed_) return;
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                       (fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ =
      SDL_CreateWindow("INTRO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, flags);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 320, 200);
  }
  // Each step above runs only if the one before succeeded, so a missing texture covers all three
  // failures.
  if (!texture_) {
    // The show goes on without a picture.
    std::fprintf(stderr, "intro: cannot open a window: %s\n", SDL_GetError());
    openFailed_ = true;
    Close();
    return;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_SetWindowMinimumSize(window_, 320, 240);
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  rgb_.assign(rgb_.size(), 0xFF000000u);
  // Makes the next frame draw even if it equals the last one shown before the window closed.
  shown_ = false;
  Present();
}

// May be called repeatedly or after a partial Open, as null pointers are skipped. The texture goes
// before the renderer that owns it, and the renderer before its window.
void WindowSink::Close() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  SDL_ShowCursor(SDL_ENABLE);
}

void WindowSink::Present() {
  SDL_UpdateTexture(texture_, nullptr, rgb_.data(), 320 * sizeof(std::uint32_t));
  int width = 0, height = 0;
  // Asks for the size in pixels, which on a high-DPI display can exceed the window's own size.
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const FrameRect fit = FitFrame(width, height);
  const SDL_Rect target{fit.X, fit.Y, fit.Width, fit.Height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // Blackens the area outside the fitted picture.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

void WindowSink::ShowFrame(std::uint64_t, const std::uint8_t* pixels, const std::uint8_t* dac) {
  if (!window_) return;
  // A frame like the one before needs no drawing: while the show waits on a still picture
  // the window costs nothing.
  if (shown_ && std::memcmp(pixels, lastPixels_.data(), lastPixels_.size()) == 0 &&
      std::memcmp(dac, lastDac_.data(), lastDac_.size()) == 0) {
    return;
  }
  std::memcpy(lastPixels_.data(), pixels, lastPixels_.size());
  std::memcpy(lastDac_.data(), dac, lastDac_.size());
  shown_ = true;
  ExpandFrame(pixels, dac, rgb_.data());
  Present();
}

std::vector<ViewerCommand> WindowSink::TakeCommands() {
  // Leaves the queue empty, so each command is handed over once.
  return std::exchange(commands_, {});
}

void WindowSink::SetTitle(const std::string& title) {
  if (title == title_) return;
  // Kept even without a window; ModeSet applies it after Open, which creates the window with a
  // fixed title.
  title_ = title;
  if (window_) SDL_SetWindowTitle(window_, title_.c_str());
}

std::string WindowSink::WindowTitle() const {
  return window_ ? SDL_GetWindowTitle(window_) : "";
}

void WindowSink::ModeSet(std::uint8_t mode) {
  if (mode == 0x13) {
    Open();
    if (window_) SDL_SetWindowTitle(window_, title_.c_str());
  } else {
    Close();
  }
}

void WindowSink::ToggleFullscreen() {
  // Without a window only the flag changes, and the next Open uses it.
  fullscreen_ = !fullscreen_;
  if (!window_) return;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

void WindowSink::Poll() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        RequestAbort(0);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) RequestAbort(0);
        // A resized or uncovered window is drawn again at once, not at the next frame.
        if (window_ && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                        event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
          Present();
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_ESCAPE) {
          RequestAbort(0);
        } else if (const auto command = CommandForKey(event.key)) {
          if (command->What == ViewerCommand::Kind::Quit) {
            RequestAbort(0);
          } else {
            commands_.push_back(*command);
          }
        } else if (!event.key.repeat &&
                   (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) &&
                                        (event.key.keysym.mod & KMOD_ALT)))) {
          ToggleFullscreen();
        }
        break;
      }
      default:
        break;
    }
  }
}

void WindowSink::Finish() {
  Close();
}

std::unique_ptr<FrameSink> MakeWindowSink(bool fullscreen) {
  // The program handles SIGINT and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  // Uses new because the constructor is private and open to this friend function, not to
  // std::make_unique.
  return std::unique_ptr<FrameSink>(new WindowSink(fullscreen));
}

}  // namespace platform
