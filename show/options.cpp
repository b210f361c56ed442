#include "show/options.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// The largest heap a real-mode program could have: all of conventional memory.
constexpr std::uint32_t LargestHeap = 655360;

bool ParseHeapSize(std::string_view text, std::uint32_t& size) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > LargestHeap) {
    return false;
  }
  // Reserved as the build reserves the heap: in whole 16-byte paragraphs, rounded up.
  size = (value + 15) / 16 * 16;
  return true;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  bool sizeGiven = false;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool hasValue = false;
    if (arg.starts_with("--")) {
      if (const auto equals = arg.find('='); equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
        arg = arg.substr(0, equals);
        hasValue = true;
      }
    }
    const auto flag = [&](bool& target) {
      if (hasValue) {
        error = "option " + std::string(arg) + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    const auto text = [&](std::string& target) {
      if (!hasValue) {
        if (i + 1 >= argc) {
          error = "option " + std::string(arg) + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      if (value.empty()) {
        error = "option " + std::string(arg) + " needs a non-empty value";
        return false;
      }
      target = value;
      return true;
    };
    bool ok;
    if (arg == "--help" || arg == "-h") {
      ok = flag(options.Help);
    } else if (arg == "--version") {
      ok = flag(options.Version);
    } else if (arg == "--yes" || arg == "-y") {
      ok = flag(options.Yes);
    } else if (arg == "--nosound") {
      ok = flag(options.NoSound);
    } else if (arg == "--fullscreen") {
      ok = flag(options.Fullscreen);
    } else if (arg == "--headless") {
      ok = flag(options.Headless);
    } else if (arg == "--hash") {
      ok = flag(options.Hash);
    } else if (arg == "--frames") {
      ok = text(options.FramesDir);
    } else if (arg == "--wav") {
      ok = text(options.WavPath);
    } else if (arg == "--timeline") {
      ok = text(options.TimelinePath);
    } else if (arg == "--video") {
      ok = text(options.VideoPath);
    } else if (arg == "--video-size") {
      std::string size;
      ok = text(size) && platform::ParseVideoSize(size, options.VideoSize, error);
      sizeGiven = true;
    } else if (arg == "--heap-size") {
      std::string size;
      ok = text(size);
      if (ok && !ParseHeapSize(size, options.HeapSize)) {
        error = "--heap-size wants a number of bytes from 0 to " + std::to_string(LargestHeap) +
                ", not '" + size + "'";
        ok = false;
      }
    } else {
      error = arg.starts_with("-") ? "unknown option " + std::string(arg)
                                   : "unexpected argument '" + std::string(arg) + "'";
      ok = false;
    }
    if (!ok) return false;
  }
  if (sizeGiven && options.VideoPath.empty()) {
    error = "--video-size goes with --video";
    return false;
  }
  const bool captured = !options.FramesDir.empty() || !options.WavPath.empty() || options.Hash ||
                        !options.VideoPath.empty();
  if (options.Fullscreen && (options.Headless || captured)) {
    error =
        "--fullscreen needs a window; it cannot go with --headless, --frames, --wav, --hash or "
        "--video";
    return false;
  }
  if (captured) options.Headless = true;
  return true;
}

std::string UsageText() {
  return "Usage: intro [OPTION]...\n"
         "Plays the show: run it in the folder that holds KOLVEN.MOD.\n"
         "\n"
         "  --yes, -y          answer the start-up prompt with yes\n"
         "  --nosound          no audio device: the music runs silently at the same pace\n"
         "  --fullscreen       start the window in fullscreen (F11 or Alt+Enter toggles)\n"
         "  --headless         virtual clock, no window, no audio device\n"
         "  --frames DIR       write every frame into DIR as an indexed PNG (headless)\n"
         "  --wav FILE         record the audio the show heard into FILE (headless)\n"
         "  --hash             print a hash of the frame stream at the end (headless)\n"
         "  --timeline FILE    write a line to FILE for every position test passed\n"
         "  --video FILE       write the picture and the sound into FILE (headless): .mkv\n"
         "                     (lossless), .mp4 (H.264 and AAC) or .webm (VP9 and Opus)\n"
         "  --video-size WxH   the video's frame size, the picture at 4:3 inside it; native:\n"
         "                     320x200 with 5:6 pixels (default: native for .mkv, 1440x1080)\n"
         "  --heap-size BYTES  reserve a heap of BYTES bytes (in 16-byte paragraphs) instead\n"
         "                     of 327000, for trying the low-memory message\n"
         "  --help, -h         show this help\n"
         "  --version          show the version\n"
         "\n"
         "Esc or closing the window ends the show early; so do SIGINT and SIGTERM\n"
         "(exit codes 130 and 143).\n";
}

std::string VersionText() {
  return "intro 1.0\n";
}
