// Writes one frame of the native show on the virtual clock, for the page's tests to compare
// the browser's picture with: its 64,000 palette indices, then its 768 DAC levels.
//   web_reference_frame NUMBER OUTPUT
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "show/sequencer.h"
#include "tests/support/harness.h"

namespace {
struct Done {};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: web_reference_frame NUMBER OUTPUT\n", stderr);
    return 2;
  }
  const std::uint64_t wanted = std::strtoull(argv[1], nullptr, 10);
  std::vector<std::uint8_t> frame;
  BootVirtualMachine([&](const CapturedFrame& f) {
    if (f.Number != wanted) return;
    frame.assign(f.Pixels, f.Pixels + 64000);
    frame.insert(frame.end(), f.Dac, f.Dac + 768);
    throw Done{};
  });
  StartShowMusic();
  try {
    RunShow();
  } catch (const Done&) {
  }
  platform::Shutdown();
  std::FILE* out = frame.empty() ? nullptr : std::fopen(argv[2], "wb");
  if (!out || std::fwrite(frame.data(), 1, frame.size(), out) != frame.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "web_reference_frame: no frame %s written\n", argv[1]);
    return 1;
  }
  return 0;
}
