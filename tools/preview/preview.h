// The README's preview: a few seconds of each scene, from a headless run of the whole show
// on the virtual clock, as a looping GIF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gif.h"

// A stretch of one scene: from `From` seconds after the scene's first frame, `Seconds` long.
struct PreviewClip {
  char Scene;
  double From, Seconds;
};
// The stretches the preview shows, in the show's order.
const std::vector<PreviewClip>& PreviewClips();
// Of the show's 70 frames a second, the preview keeps every Step-th.
inline constexpr int PreviewStep = 3;

struct PreviewFrame {
  std::uint64_t Number = 0;  // the show's frame
  char Scene = 0;
  std::vector<std::uint8_t> Pixels;  // 64,000 palette indices
  std::array<std::uint8_t, 768> Dac{};
  int Delay = 0;  // how long the preview shows it, in hundredths of a second
};

// Plays the whole show with the module file `module` in this process, headless on the
// virtual clock, and keeps the frames the clips take. False, with a reason, when it cannot.
bool CapturePreview(const std::string& module, std::vector<PreviewFrame>& frames,
                    std::string& error);

// The GIF of the frames at 320x200. A frame with the colours of the one before it gives only
// the rectangle of the pixels that changed; every other gives the whole screen.
std::vector<std::uint8_t> EncodePreview(const std::vector<PreviewFrame>& frames);
