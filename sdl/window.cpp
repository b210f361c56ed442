#include "sdl/window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "machine/shared_library.h"
#include "machine/signals.h"
#include "outputs/outputs.h"
#include "sdl/keys.h"
#include "sdl/osd.h"
#include "sdl/sdl_library.h"

namespace platform {

namespace {

constexpr std::uint32_t Black = 0xFF000000u;

// Whether the current OpenGL context draws on the CPU: one of Mesa's software
// rasterisers, which is what an X server without a GPU driver offers.
bool SoftwareRasteriser() {
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned GlRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(Sdl().GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(GlRenderer) : nullptr;
  if (!name) return true;
  const std::string rasteriser(reinterpret_cast<const char*>(name));
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (rasteriser.find(software) != std::string::npos) return true;
  }
  return false;
}

// Whether the renderer draws on the CPU: SDL's software renderer, or OpenGL on a software
// rasteriser (the renderer's context is current once it exists).
bool DrawsInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (Sdl().GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE)) {
    return true;
  }
  return std::strncmp(info.name, "opengl", 6) == 0 && SoftwareRasteriser();
}

// Where no display is found SDL falls back on its offscreen driver, whose windows nobody
// sees. That driver, or the dummy one, counts as a window only when asked for by name.
bool DriverShowsNothing() {
  const char* driver = Sdl().GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) {
    return false;
  }
  const char* asked = Sdl().GetHint(SDL_HINT_VIDEODRIVER);
  return !asked || !std::strstr(asked, driver);
}
constexpr const char* NoDisplay = "no display: neither X11 nor Wayland answered";

// Whether SDL has been asked for no OpenGL at all: its dummy video driver, or its software
// renderer.
bool OpenGlNotWanted() {
  const char* driver = Sdl().GetCurrentVideoDriver();
  const char* asked = Sdl().GetHint(SDL_HINT_RENDER_DRIVER);
  return (driver && std::strcmp(driver, "dummy") == 0) ||
         (asked && std::strcmp(asked, "software") == 0);
}

// Whether OpenGL draws on a GPU, found with a context of the hidden window `window`.
bool OpenGlOnGpu(SDL_Window* window) {
  SDL_GLContext context = Sdl().GL_CreateContext(window);
  if (!context) return false;
  const bool gpu = !SoftwareRasteriser();
  Sdl().GL_DeleteContext(context);
  return gpu;
}

// The child that looks for a GPU before the prompt (StartWindowProbe), and the pipe of its
// answers, until the window takes them. The first answer says whether SDL's video starts
// at all (VideoFailed is followed by SDL's reason, NoLibrary by the loader's), the second
// whether there is a GPU.
pid_t probePid = -1;
int probeAnswer = -1;
bool videoAnswered = false;
constexpr char VideoStarted = 'v', VideoFailed = 'x', NoLibrary = 'l', GpuFound = 'g', NoGpu = 'n';
// Why no window can be opened, once that is known: SDL's reason, or the loader's when SDL
// itself could not be loaded.
std::string windowError, libraryError;

[[noreturn]] void RunGpuProbe(int answerFd) {
  DefaultSignals();
  // What the video drivers say while they are tried is no message of the program's: the
  // answers say what it needs.
  if (const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC); quiet >= 0) {
    dup2(quiet, STDERR_FILENO);
    close(quiet);
  }
  if (!LoadSdl()) {
    const std::string failed = NoLibrary + SdlLoadError().substr(0, 200);
    [[maybe_unused]] const ssize_t sent = write(answerFd, failed.data(), failed.size());
    _exit(0);
  }
  char answer = NoGpu;
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const bool started = Sdl().InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (!started || DriverShowsNothing()) {
    const std::string failed =
        VideoFailed +
        (started ? std::string(NoDisplay) : std::string(Sdl().GetError()).substr(0, 200));
    [[maybe_unused]] const ssize_t sent = write(answerFd, failed.data(), failed.size());
    _exit(0);
  }
  {
    [[maybe_unused]] const ssize_t sent = write(answerFd, &VideoStarted, 1);
    if (!OpenGlNotWanted()) {
      if (SDL_Window* window =
              Sdl().CreateWindow("INTRO", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL)) {
        if (OpenGlOnGpu(window)) answer = GpuFound;
        Sdl().DestroyWindow(window);
      }
    }
    Sdl().Quit();
  }
  [[maybe_unused]] const ssize_t sent = write(answerFd, &answer, 1);
  _exit(0);
}

// Reads up to `size` bytes of the probe's next answer, waiting at most a few seconds (it
// has been at work since before the prompt). Returns the number read, 0 when none came.
std::size_t ReadProbe(char* text, std::size_t size) {
  pollfd ready{probeAnswer, POLLIN, 0};
  int got;
  while ((got = poll(&ready, 1, 5000)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return 0;
  ssize_t n;
  while ((n = read(probeAnswer, text, size)) < 0 && errno == EINTR) {
  }
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void EndProbe() {
  close(probeAnswer);
  kill(probePid, SIGKILL);  // one that has not answered in time is given up
  while (waitpid(probePid, nullptr, 0) < 0 && errno == EINTR) {
  }
  probePid = probeAnswer = -1;
}

// Takes the probe's first answer: false when SDL's video did not start, with the reason in
// windowError (the probe has then ended). True as well when no answer came in time; it is
// then waited for once more with the second.
bool TakeVideoAnswer() {
  if (probePid < 0 || videoAnswered) return true;
  char answer = VideoStarted;
  if (ReadProbe(&answer, 1) != 1) return true;
  videoAnswered = true;
  if (answer == VideoFailed || answer == NoLibrary) {
    char reason[256];
    std::size_t length = 0, n;
    while (length < sizeof reason && (n = ReadProbe(reason + length, sizeof reason - length))) {
      length += n;
    }
    (answer == NoLibrary ? libraryError : windowError).assign(reason, length);
    EndProbe();
    return false;
  }
  return true;
}

// The probe's answer: 1 a GPU, 0 none, -1 when no probe was started.
int TakeGpuProbeAnswer() {
  if (probePid < 0) return -1;
  char answer = NoGpu;
  if (!TakeVideoAnswer() || ReadProbe(&answer, 1) != 1) answer = NoGpu;
  if (probePid >= 0) EndProbe();
  return answer == GpuFound ? 1 : 0;
}

// Where two frames differ, row by row: from the first pixel that differs to the last.
// Returns false when they are the same.
bool ChangedPixels(const std::uint8_t* now, const std::uint8_t* before,
                   SharpScaler::RowSpans& spans) {
  if (std::memcmp(now, before, 64000) == 0) return false;
  for (int y = 0; y < 200; ++y) {
    const std::uint8_t* a = now + 320 * y;
    const std::uint8_t* b = before + 320 * y;
    int l = 0, r = 320;
    while (l < 320 && std::memcmp(a + l, b + l, 8) == 0) l += 8;
    if (l == 320) {
      spans[y] = {0, 0};
      continue;
    }
    while (a[l] == b[l]) ++l;
    while (std::memcmp(a + r - 8, b + r - 8, 8) == 0) r -= 8;
    while (a[r - 1] == b[r - 1]) --r;
    spans[y] = {static_cast<std::int16_t>(l), static_cast<std::int16_t>(r)};
  }
  return true;
}

// The smallest rectangle holding both.
FrameRect Union(const FrameRect& a, const FrameRect& b) {
  if (a.Width <= 0 || a.Height <= 0) return b;
  if (b.Width <= 0 || b.Height <= 0) return a;
  const int x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  const int x1 = std::max(a.X + a.Width, b.X + b.Width);
  const int y1 = std::max(a.Y + a.Height, b.Y + b.Height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Adds to `spans` the source pixels that show in the output rectangle `area` of a picture
// at `picture`, with a pixel more on each side for the linear filter's edges.
void AddSourceUnder(const FrameRect& area, const FrameRect& picture, SharpScaler::RowSpans& spans) {
  if (picture.Width <= 0 || picture.Height <= 0) return;
  const auto source = [](int at, int origin, int size, int count) {
    return std::clamp(static_cast<int>((static_cast<std::int64_t>(at) - origin) * count / size), 0,
                      count);
  };
  const int left = std::max(source(area.X, picture.X, picture.Width, 320) - 1, 0);
  const int right = std::min(source(area.X + area.Width, picture.X, picture.Width, 320) + 2, 320);
  const int top = std::max(source(area.Y, picture.Y, picture.Height, 200) - 1, 0);
  const int bottom =
      std::min(source(area.Y + area.Height, picture.Y, picture.Height, 200) + 2, 200);
  if (left >= right) return;
  for (int y = top; y < bottom; ++y) {
    SharpScaler::Span& span = spans[y];
    if (span.From >= span.To) {
      span = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(right)};
    } else {
      span.From = static_cast<std::int16_t>(std::min<int>(span.From, left));
      span.To = static_cast<std::int16_t>(std::max<int>(span.To, right));
    }
  }
}

SDL_Window* NewWindow(bool fullscreen, std::uint32_t flags) {
  flags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
           (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  return Sdl().CreateWindow("INTRO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                            flags);
}

// Fills a surface whose pixels are 0xXXRRGGBB with black; false, with nothing done, for
// any other.
bool FillBlack(SDL_Surface* surface) {
  if (!surface) return false;
  const Uint32 format = surface->format->format;
  if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888) return false;
  if (SDL_MUSTLOCK(surface) && Sdl().LockSurface(surface) != 0) return false;
  for (int y = 0; y < surface->h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * surface->pitch);
    std::fill_n(row, surface->w, Black);
  }
  if (SDL_MUSTLOCK(surface)) Sdl().UnlockSurface(surface);
  return true;
}

// SDL's video and a hidden window with its pixels, made by PrepareWindow for the window
// sink to take.
bool videoPrepared = false;
SDL_Window* preparedWindow = nullptr;

}  // namespace

WindowSink::WindowSink(bool fullscreen) : fullscreen_(fullscreen), rgb_(64000, Black) {}

WindowSink::~WindowSink() {
  Close();
  Sdl().QuitSubSystem(SDL_INIT_VIDEO);
}

SDL_Window* WindowSink::CreateWindow(std::uint32_t flags) const {
  return NewWindow(fullscreen_, flags);
}

// Whether there is a GPU is known only from an OpenGL context, and loading OpenGL takes
// longer than a frame or two. The probe started before the prompt has found out; without
// one it is done here, in a hidden window that the show then opens in.
void WindowSink::ProbeGpu() {
  if (const int answer = TakeGpuProbeAnswer(); answer >= 0) {
    gpu_ = answer == 1;
    return;
  }
  if (OpenGlNotWanted()) return;
  standby_ = CreateWindow(SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (standby_) gpu_ = OpenGlOnGpu(standby_);
}

void WindowSink::Open() {
  if (window_ || openFailed_) return;
  window_ = standby_ ? standby_ : CreateWindow(gpu_ ? SDL_WINDOW_OPENGL : 0);
  standby_ = nullptr;
  if (window_) {
    const bool full = (Sdl().GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                      SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (full != fullscreen_) {
      Sdl().SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    Sdl().ShowWindow(window_);
    if ((gpu_ || preferRenderer_) && OpenRenderer()) {
      presentation_ = Presentation::Renderer;
    } else if (Sdl().GetWindowSurface(window_)) {
      presentation_ = Presentation::Surface;
    }
  }
  if (presentation_ == Presentation::None) {
    // A show nobody sees is no show: it ends, as it does where no display is found.
    windowError = Sdl().GetError();
    std::fprintf(stderr, "intro: %s\n", NoWindowMessage().c_str());
    openFailed_ = true;
    Close();
    RequestAbort(1);
    return;
  }
  Sdl().SetWindowMinimumSize(window_, 320, 240);
  Sdl().ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  rgb_.assign(rgb_.size(), Black);
  lastPixels_.fill(0);
  lastDac_.fill(0);
  // The show before its first retrace, black. That picture is the frame drawn last, so a
  // first retrace that is black as well is not drawn again.
  Present();
}

// A renderer that scales on a GPU, with the frame's texture; false, with nothing left
// open, when there is none.
bool WindowSink::OpenRenderer() {
  renderer_ = Sdl().CreateRenderer(window_, -1, 0);
  if (!renderer_) return false;
  SDL_RendererInfo info{};
  Sdl().GetRendererInfo(renderer_, &info);
  if (!preferRenderer_ && DrawsInSoftware(renderer_)) {
    // Scaling on the CPU costs less done once, here, than by a software renderer.
    Sdl().DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  texture_ = Sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 320, 200);
  if (!texture_) {
    Sdl().DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  Sdl().SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  targetsWork_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  return true;
}

void WindowSink::Close() {
  if (standby_) Sdl().DestroyWindow(standby_);
  standby_ = nullptr;
  if (enlarged_) Sdl().DestroyTexture(enlarged_);
  if (texture_) Sdl().DestroyTexture(texture_);
  if (renderer_) Sdl().DestroyRenderer(renderer_);
  if (window_) Sdl().DestroyWindow(window_);
  enlarged_ = nullptr;
  enlargedWidth_ = enlargedHeight_ = 0;
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  presentation_ = Presentation::None;
  scaler_ = SharpScaler{};
  overlayArea_ = {0, 0, 0, 0};
  Sdl().ShowCursor(SDL_ENABLE);
}

void WindowSink::Present() {
  if (presentation_ == Presentation::Renderer) PresentWithRenderer();
  if (presentation_ != Presentation::Surface) return;
  // A black frame (the show's start and its first second) is filled rather than scaled,
  // which saves milliseconds at the window's first picture and its first exposure.
  const bool black =
      std::all_of(lastDac_.begin(), lastDac_.end(), [](std::uint8_t level) { return level == 0; });
  if (!black || !PresentBlackOnSurface()) PresentOnSurface(nullptr);
}

// The GPU scales: the frame is enlarged by whole multiples at or above the window's size
// (nearest-neighbour) and brought down to it with the linear filter, so that every source
// pixel covers the same area. A whole multiple is drawn from the frame directly.
void WindowSink::PresentWithRenderer() {
  Sdl().UpdateTexture(texture_, nullptr, rgb_.data(), 320 * sizeof(std::uint32_t));
  int width = 0, height = 0;
  Sdl().GetRendererOutputSize(renderer_, &width, &height);
  const FrameRect fit = FitFrame(width, height);
  const int across = (fit.Width + 319) / 320, down = (fit.Height + 199) / 200;
  SDL_Texture* source = texture_;
  if (targetsWork_ && fit.Width > 0 && (fit.Width != 320 * across || fit.Height != 200 * down)) {
    if (enlargedWidth_ != 320 * across || enlargedHeight_ != 200 * down) {
      if (enlarged_) Sdl().DestroyTexture(enlarged_);
      enlarged_ = Sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                      320 * across, 200 * down);
      enlargedWidth_ = 320 * across;
      enlargedHeight_ = 200 * down;
      if (enlarged_) Sdl().SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
    }
    if (enlarged_ && Sdl().SetRenderTarget(renderer_, enlarged_) == 0) {
      Sdl().RenderCopy(renderer_, texture_, nullptr, nullptr);
      Sdl().SetRenderTarget(renderer_, nullptr);
      source = enlarged_;
    } else {
      targetsWork_ = false;  // nearest-neighbour, as the renderer can
    }
  }
  const SDL_Rect target{fit.X, fit.Y, fit.Width, fit.Height};
  Sdl().SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  Sdl().RenderClear(renderer_);
  Sdl().RenderCopy(renderer_, source, nullptr, &target);
  PaintOverlayWithRenderer(width, height);
  Sdl().RenderPresent(renderer_);
  overlayChanged_ = false;
}

// The display over the picture, as the renderer's rectangles; those of one colour and
// strength in a row go in one call.
void WindowSink::PaintOverlayWithRenderer(int width, int height) {
  if (overlay_.Empty()) return;
  const std::vector<OverlayPaint> paints = LayOutOverlay(overlay_, width, height);
  Sdl().SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  std::vector<SDL_Rect> batch;
  for (std::size_t i = 0; i < paints.size(); ++i) {
    const OverlayPaint& paint = paints[i];
    batch.push_back({paint.Rect.X, paint.Rect.Y, paint.Rect.Width, paint.Rect.Height});
    const bool last = i + 1 == paints.size() || paints[i + 1].Colour != paint.Colour ||
                      paints[i + 1].Alpha != paint.Alpha;
    if (!last) continue;
    Sdl().SetRenderDrawColor(renderer_, paint.Colour >> 16 & 0xFF, paint.Colour >> 8 & 0xFF,
                             paint.Colour & 0xFF, paint.Alpha);
    Sdl().RenderFillRects(renderer_, batch.data(), static_cast<int>(batch.size()));
    batch.clear();
  }
  Sdl().SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
}

// No GPU: the palette and the sharp scaling in one pass straight into the window's own
// pixels, which SDL hands to the display as they are; when only `changed` (source pixels,
// row by row) differs from the frame drawn last, only what shows it. The display is blended
// over the picture after it, and where it was or is, the picture is drawn again first.
void WindowSink::PresentOnSurface(const SharpScaler::RowSpans* changed) {
  SDL_Surface* surface = Sdl().GetWindowSurface(window_);  // a new one after a resize
  if (!surface) return;
  if (scaler_.Width() != surface->w || scaler_.Height() != surface->h) {
    scaler_.Configure(surface->w, surface->h, FitFrame(surface->w, surface->h));
    changed = nullptr;
  }
  std::vector<OverlayPaint> paints;
  if (!overlay_.Empty()) paints = LayOutOverlay(overlay_, surface->w, surface->h);
  const FrameRect area = PaintedArea(paints);
  const FrameRect redo = Union(area, overlayArea_);
  SharpScaler::RowSpans spans;
  if (changed && redo.Width > 0) {
    spans = *changed;
    AddSourceUnder(redo, scaler_.Picture(), spans);
    changed = &spans;
  }
  const Uint32 format = surface->format->format;
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (SDL_MUSTLOCK(surface) && Sdl().LockSurface(surface) != 0) return;
  FrameRect drawn{0, 0, surface->w, surface->h};
  if (direct) {
    auto* out = static_cast<std::uint32_t*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    if (changed) {
      // What lies outside the picture under the display is black again; the scaler draws
      // the rest.
      for (int y = redo.Y; y < redo.Y + redo.Height; ++y) {
        std::fill_n(out + static_cast<std::ptrdiff_t>(y) * pitch + redo.X, redo.Width, Black);
      }
      drawn = Union(scaler_.ScaleChanged(lastPixels_.data(), lastDac_.data(), out, pitch, *changed),
                    redo);
    } else {
      scaler_.Scale(lastPixels_.data(), lastDac_.data(), out, pitch);
    }
    BlendPaints(paints, out, surface->w, surface->h, pitch);
  } else {
    converted_.resize(static_cast<std::size_t>(surface->w) * surface->h);
    scaler_.Scale(lastPixels_.data(), lastDac_.data(), converted_.data(), surface->w);
    BlendPaints(paints, converted_.data(), surface->w, surface->h, surface->w);
    Sdl().ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, converted_.data(),
                        surface->w * 4, format, surface->pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) Sdl().UnlockSurface(surface);
  overlayArea_ = area;
  overlayChanged_ = false;
  const SDL_Rect rect{drawn.X, drawn.Y, drawn.Width, drawn.Height};
  if (drawn.Width > 0 && drawn.Height > 0) Sdl().UpdateWindowSurfaceRects(window_, &rect, 1);
}

// Fills the window's pixels with black; false, with nothing drawn, where the surface's
// pixels are not 0xXXRRGGBB or there is a display to draw over the picture.
bool WindowSink::PresentBlackOnSurface() {
  SDL_Surface* surface = Sdl().GetWindowSurface(window_);
  if (!overlay_.Empty() || !FillBlack(surface)) return false;
  overlayArea_ = {0, 0, 0, 0};
  overlayChanged_ = false;
  const SDL_Rect all{0, 0, surface->w, surface->h};
  Sdl().UpdateWindowSurfaceRects(window_, &all, 1);
  return true;
}

bool WindowSink::ReadShown(std::vector<std::uint32_t>& pixels, int& width, int& height) {
  if (presentation_ == Presentation::Surface) {
    SDL_Surface* surface = Sdl().GetWindowSurface(window_);
    if (!surface) return false;
    width = surface->w;
    height = surface->h;
    pixels.resize(static_cast<std::size_t>(width) * height);
    return Sdl().ConvertPixels(width, height, surface->format->format, surface->pixels,
                               surface->pitch, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                               width * 4) == 0;
  }
  if (presentation_ == Presentation::Renderer) {
    Sdl().GetRendererOutputSize(renderer_, &width, &height);
    pixels.resize(static_cast<std::size_t>(width) * height);
    return Sdl().RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                  width * 4) == 0;
  }
  return false;
}

void WindowSink::ShowFrame(std::uint64_t, const std::uint8_t* pixels, const std::uint8_t* dac) {
  if (!window_) return;
  // Only what changed is drawn again, and a frame like the one before not at all: while
  // the show waits on a still picture the window costs nothing.
  const bool samePalette = std::memcmp(dac, lastDac_.data(), lastDac_.size()) == 0;
  if (samePalette && !ChangedPixels(pixels, lastPixels_.data(), changed_)) {
    Redraw();
    return;
  }
  std::memcpy(lastPixels_.data(), pixels, lastPixels_.size());
  std::memcpy(lastDac_.data(), dac, lastDac_.size());
  if (presentation_ == Presentation::Renderer) {
    ExpandFrame(pixels, dac, rgb_.data());
    PresentWithRenderer();
  } else if (presentation_ == Presentation::Surface) {
    PresentOnSurface(samePalette ? &changed_ : nullptr);
  }
}

std::vector<ViewerCommand> WindowSink::TakeCommands() {
  return std::exchange(commands_, {});
}

void WindowSink::SetOverlay(const Overlay& overlay) {
  if (overlay == overlay_) return;
  overlay_ = overlay;
  overlayChanged_ = true;
}

void WindowSink::Redraw() {
  if (!overlayChanged_ || !window_) return;
  if (presentation_ == Presentation::Renderer) {
    PresentWithRenderer();
  } else if (presentation_ == Presentation::Surface) {
    static const SharpScaler::RowSpans unchanged{};
    PresentOnSurface(&unchanged);
  }
}

void WindowSink::SetTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  if (window_) Sdl().SetWindowTitle(window_, title_.c_str());
}

std::string WindowSink::WindowTitle() const {
  return window_ ? Sdl().GetWindowTitle(window_) : "";
}

void WindowSink::ModeSet(std::uint8_t mode) {
  if (mode == 0x13) {
    Open();
    if (window_) Sdl().SetWindowTitle(window_, title_.c_str());
  } else {
    Close();
  }
}

void WindowSink::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  if (!window_) return;
  Sdl().SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  Sdl().ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

void WindowSink::Poll() {
  SDL_Event event;
  while (Sdl().PollEvent(&event)) {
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
        } else if (!event.key.repeat && (key == SDLK_F11 || key == SDLK_f ||
                                         ((key == SDLK_RETURN || key == SDLK_KP_ENTER) &&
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

void StartWindowProbe() {
  if (probePid >= 0) return;
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) return;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Goes with the program, whenever it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    close(answer[0]);
    RunGpuProbe(answer[1]);
  }
  close(answer[1]);
  if (pid < 0) {
    close(answer[0]);
    return;
  }
  probePid = pid;
  probeAnswer = answer[0];
  videoAnswered = false;
}

bool WindowPossible() {
  return TakeVideoAnswer();
}

std::string NoWindowMessage() {
  if (!libraryError.empty()) {
    return std::string("the window needs ") + SdlLibraryName + ": " + libraryError +
           "; --headless plays the show without one, --video FILE records it";
  }
  return "no window can be opened (" + (windowError.empty() ? "no display" : windowError) +
         "); --headless plays the show without one, --video FILE records it";
}

namespace {

bool StartVideo() {
  // The program handles SIGINT and SIGTERM itself.
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without a GPU the window's own pixels go to the display as they are (shared memory on
  // X11), not through a renderer of SDL's choosing, which would be the software OpenGL.
  Sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return Sdl().InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

void PrepareWindow() {
  if (videoPrepared || !LoadSdl()) return;
  videoPrepared = StartVideo();
  if (!videoPrepared || DriverShowsNothing()) return;
  // Made and its pixels touched now (mapping them in costs milliseconds), the window only
  // has to be shown after the answer. One that draws with OpenGL is made then instead, if
  // the probe finds a GPU.
  preparedWindow = NewWindow(false, SDL_WINDOW_HIDDEN);
  if (preparedWindow) FillBlack(Sdl().GetWindowSurface(preparedWindow));
}

std::unique_ptr<FrameSink> MakeWindowSink(bool fullscreen) {
  if (!LoadSdl()) {
    libraryError = SdlLoadError();
    return nullptr;
  }
  // A video started before is the sink's now: it ends it when it goes.
  const bool started = std::exchange(videoPrepared, false) || StartVideo();
  if (!started) {
    windowError = Sdl().GetError();
    return nullptr;
  }
  if (DriverShowsNothing()) {
    windowError = NoDisplay;
    Sdl().QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<WindowSink> sink(new WindowSink(fullscreen));
  sink->ProbeGpu();
  if (SDL_Window* prepared = std::exchange(preparedWindow, nullptr)) {
    if (!sink->standby_ && !sink->gpu_) {
      sink->standby_ = prepared;
    } else {
      Sdl().DestroyWindow(prepared);
    }
  }
  return sink;
}

namespace {

// SDL's version from its file's name, without loading it: SDL 2 names its file
// libSDL2-2.0.so.0.A.R, where A + R is 100 × minor + patch ("0.2600.5" is 2.26.5, "0.18.2"
// is 2.0.20). Empty when the name does not have that form.
std::string SdlVersionFromItsFile() {
  const std::string version = SharedLibraryFileVersion(SdlLibraryName);
  unsigned major = 0, age = 0, revision = 0;
  char end = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u%c", &major, &age, &revision, &end) != 3 || major != 0)
    return "";
  const unsigned binaryAge = age + revision;
  return "SDL 2." + std::to_string(binaryAge / 100) + "." + std::to_string(binaryAge % 100);
}

}  // namespace

// Named from the library's file where it can be, so that --version need not load SDL and
// all it brings; loaded otherwise.
std::vector<std::string> WindowLibraryVersions() {
  if (std::string named = SdlVersionFromItsFile(); !named.empty()) return {named};
  if (!LoadSdl())
    return {std::string("SDL: ") + SdlLibraryName + " is not loaded (" + SdlLoadError() + ")"};
  SDL_version version;
  Sdl().GetVersion(&version);
  return {"SDL " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
          std::to_string(version.patch)};
}

}  // namespace platform
