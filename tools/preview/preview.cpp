#include "preview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "gfx/vga.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "show/sequencer.h"
#include "sync/position.h"

namespace {

constexpr int FramesPerSecond = 70;
constexpr int Width = 320, Height = 200;

int Frames(double seconds) {
  return static_cast<int>(std::lround(seconds * FramesPerSecond));
}

// Keeps every frame the clips take, knowing each scene's first frame as it comes.
class ClipSink final : public platform::FrameSink {
 public:
  explicit ClipSink(std::vector<PreviewFrame>& frames) : frames_(frames) {}
  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    const char scene = platform::CurrentScene();
    if (scene == 0) return;
    const std::uint64_t first = firsts_.try_emplace(scene, frame).first->second;
    const auto offset = static_cast<int>(frame - first);
    for (const PreviewClip& clip : PreviewClips()) {
      const int from = Frames(clip.From);
      if (clip.Scene != scene || offset < from || offset >= from + Frames(clip.Seconds) ||
          (offset - from) % PreviewStep != 0) {
        continue;
      }
      PreviewFrame kept;
      kept.Number = frame;
      kept.Scene = scene;
      kept.Pixels.assign(pixels, pixels + Width * Height);
      std::copy(dac, dac + 768, kept.Dac.begin());
      // Each frame stands for PreviewStep of the show's; rounded in hundredths of a second
      // so that the clip's whole length comes out right.
      const int n = (offset - from) / PreviewStep;
      const auto at = [](int k) {
        return static_cast<int>(std::lround(k * PreviewStep * 100.0 / FramesPerSecond));
      };
      kept.Delay = at(n + 1) - at(n);
      frames_.push_back(std::move(kept));
    }
  }

 private:
  std::vector<PreviewFrame>& frames_;
  std::map<char, std::uint64_t> firsts_;
};

GifFrame WholeScreen(const PreviewFrame& frame) {
  GifFrame gif;
  gif.Width = Width;
  gif.Height = Height;
  gif.Pixels = frame.Pixels;
  return gif;
}

}  // namespace

const std::vector<PreviewClip>& PreviewClips() {
  // Moments that show each scene at work: the picture's bands fading up, both cubes spinning,
  // the light dropping to the centre, the scroller and then the flight, the ring rising,
  // the ripples in their own colours.
  static const std::vector<PreviewClip> clips = {
      {'A', 3.0, 3.0},  {'B', 15.0, 3.0}, {'C', 13.6, 3.0}, {'D', 2.0, 2.0},
      {'D', 24.5, 2.0}, {'E', 1.0, 2.5},  {'F', 4.0, 3.0},
  };
  return clips;
}

bool CapturePreview(const std::string& module, std::vector<PreviewFrame>& frames,
                    std::string& error) {
  frames.clear();
  platform::MachineConfig config;
  config.RealClock = false;
  config.Sinks.push_back(std::make_unique<ClipSink>(frames));
  platform::Boot(std::move(config));
  platform::GusReset();
  platform::GusLoadModule(module);
  if (!platform::ModuleLoaded) {
    error = "cannot load " + module;
    return false;
  }
  platform::GusStartPlay();
  try {
    RunShow();
  } catch (const platform::ProgramEnd&) {
    error = "the show ended early";
    return false;
  }
  platform::GusStopPlay();
  platform::GusUnloadModule();
  SetVideoMode(TextMode);
  platform::Shutdown();
  return true;
}

std::vector<std::uint8_t> EncodePreview(const std::vector<PreviewFrame>& frames) {
  std::vector<GifFrame> gif;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const PreviewFrame& frame = frames[i];
    GifFrame out;
    if (i > 0 && frames[i - 1].Dac == frame.Dac) {
      // Only the rectangle that changed; at least one pixel, for the frame's delay.
      const std::vector<std::uint8_t>& before = frames[i - 1].Pixels;
      int left = Width, right = 0, top = Height, bottom = 0;
      for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
          if (before[y * Width + x] == frame.Pixels[y * Width + x]) continue;
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
      }
      if (left >= right) left = 0, right = 1, top = 0, bottom = 1;
      out.Left = left;
      out.Top = top;
      out.Width = right - left;
      out.Height = bottom - top;
      for (int y = top; y < bottom; ++y) {
        out.Pixels.insert(out.Pixels.end(), frame.Pixels.begin() + y * Width + left,
                          frame.Pixels.begin() + y * Width + right);
      }
    } else {
      out = WholeScreen(frame);
    }
    for (int c = 0; c < 256; ++c) {
      for (int k = 0; k < 3; ++k) {
        const int level = frame.Dac[3 * c + k] & 63;
        out.Colours[c][k] = static_cast<std::uint8_t>(level << 2 | level >> 4);
      }
    }
    out.Delay = frame.Delay;
    gif.push_back(std::move(out));
  }
  return EncodeGif(Width, Height, gif);
}
