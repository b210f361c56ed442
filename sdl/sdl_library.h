// SDL2, loaded the first time a window or an audio device is asked for, so that a run
// without either never maps it nor the fifty libraries it brings. SDL.h gives the types,
// the constants and each function's type; the calls go through Sdl(): Sdl().CreateWindow(...).
#pragma once

#include <SDL.h>

#include <string>

namespace platform {

inline constexpr const char* SdlLibraryName = "libSDL2-2.0.so.0";

// Every SDL function the back end calls.
// clang-format off
#define INTRO_SDL_FUNCTIONS(X)                                                                     \
  X(ClearQueuedAudio) X(CloseAudioDevice) X(ConvertPixels) X(CreateRenderer) X(CreateTexture)      \
  X(CreateWindow) X(DestroyRenderer) X(DestroyTexture) X(DestroyWindow) X(GL_CreateContext)        \
  X(GL_DeleteContext) X(GL_GetProcAddress) X(GetCurrentAudioDriver) X(GetCurrentVideoDriver)       \
  X(GetError) X(GetHint) X(GetQueuedAudioSize) X(GetRendererInfo) X(GetRendererOutputSize)         \
  X(GetVersion) X(GetWindowFlags) X(GetWindowSurface) X(GetWindowTitle) X(InitSubSystem)           \
  X(LockAudioDevice) X(LockSurface) X(OpenAudioDevice) X(PauseAudioDevice) X(PollEvent)            \
  X(QueueAudio) X(Quit) X(QuitSubSystem) X(RenderClear) X(RenderCopy) X(RenderFillRects)           \
  X(RenderPresent) X(RenderReadPixels) X(SetHint) X(SetRenderDrawBlendMode)                        \
  X(SetRenderDrawColor) X(SetRenderTarget) X(SetTextureScaleMode) X(SetWindowFullscreen)           \
  X(SetWindowMinimumSize) X(SetWindowTitle) X(ShowCursor) X(ShowWindow) X(UnlockAudioDevice)       \
  X(UnlockSurface) X(UpdateTexture) X(UpdateWindowSurfaceRects)
// clang-format on

struct SdlLibrary {
#define INTRO_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
  INTRO_SDL_FUNCTIONS(INTRO_SDL_POINTER)
#undef INTRO_SDL_POINTER
};

// Loads SDL2 once (later calls return the same answer, from any thread): null when it
// cannot be loaded, with the reason in SdlLoadError().
const SdlLibrary* LoadSdl();
const std::string& SdlLoadError();
// The loaded library; only once LoadSdl has succeeded.
const SdlLibrary& Sdl();

}  // namespace platform
