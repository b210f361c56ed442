// make_preview MODULE OUT.gif: plays the show headless and writes the README's preview.
#include <cstdio>
#include <string>

#include "file_io.h"
#include "preview.h"

// Plays the show once to collect the clips' frames, encodes them as one GIF and prints a summary;
// exits with 2 on wrong usage, 1 when capturing or writing fails.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_preview MODULE OUT.gif\n");
    return 2;
  }
  std::vector<PreviewFrame> frames;
  std::string error;
  if (!CapturePreview(argv[1], frames, error)) {
    std::fprintf(stderr, "make_preview: %s\n", error.c_str());
    return 1;
  }
  const std::vector<std::uint8_t> gif = EncodePreview(frames);
  if (!ReplaceFile(argv[2], gif.data(), gif.size(), error)) {
    std::fprintf(stderr, "make_preview: %s\n", error.c_str());
    return 1;
  }
  // Sums the rounded delays: a clip's first seven frames take 4+5+4+4+4+5+4 = 30 hundredths, 0.30
  // s.
  int hundredths = 0;
  for (const PreviewFrame& frame : frames) hundredths += frame.Delay;
  std::printf("%s: %zu frames, %.2f s, %zu bytes\n", argv[2], frames.size(), hundredths / 100.0,
              gif.size());
  // Start times count from the scene's own first frame, not from the GIF's start.
  for (const PreviewClip& clip : PreviewClips()) {
    std::printf("  scene %c from %.1f s for %.1f s\n", clip.Scene, clip.From, clip.Seconds);
  }
  return 0;
}
