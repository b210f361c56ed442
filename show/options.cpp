#include "show/options.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The largest heap a real-mode program could have: all of conventional memory.
constexpr std::uint32_t LargestHeap = 655360;

// Decimal digits and nothing else.
bool ParseNumber(std::string_view text, std::uint32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseHeapSize(std::string_view text, std::uint32_t& size) {
  std::uint32_t value = 0;
  if (!ParseNumber(text, value) || value > LargestHeap) return false;
  // Reserved as the build reserves the heap: in whole 16-byte paragraphs, rounded up.
  size = (value + 15) / 16 * 16;
  return true;
}

// Digits, then optionally a point and more digits; at least one digit in all. Gives the
// value in audio samples, rounded to the nearest.
bool ParseSeconds(std::string_view text, std::int64_t& samples) {
  std::int64_t whole = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > 1'000'000) return false;
  }
  const bool digitsBefore = i > 0;
  std::int64_t fraction = 0, scale = 1;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (scale < 1'000'000'000) {
        fraction = fraction * 10 + (text[i] - '0');
        scale *= 10;
      }
    }
    if (!digitsBefore && scale == 1) return false;
  } else if (!digitsBefore) {
    return false;
  }
  if (i != text.size()) return false;
  samples = whole * platform::AudioRate + (fraction * platform::AudioRate + scale / 2) / scale;
  return true;
}

}  // namespace

bool ParseShowPoint(std::string_view text, platform::ShowPoint& point) {
  using Kind = platform::ShowPoint::Kind;
  if (text.size() == 1 &&
      ((text[0] >= 'A' && text[0] <= 'F') || (text[0] >= 'a' && text[0] <= 'f'))) {
    point = {Kind::Scene, 0, 0, 0, static_cast<char>(text[0] & ~0x20)};
    return true;
  }
  std::int64_t samples = 0;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const std::string_view left = text.substr(0, colon), right = text.substr(colon + 1);
    if (right.find('.') != std::string_view::npos) {
      std::uint32_t minutes = 0;
      if (!ParseNumber(left, minutes) || minutes > 999 || !ParseSeconds(right, samples) ||
          samples >= 60LL * platform::AudioRate) {
        return false;
      }
      samples += static_cast<std::int64_t>(minutes) * 60 * platform::AudioRate;
    } else {
      std::uint32_t order = 0, row = 0;
      if (!ParseNumber(left, order) || !ParseNumber(right, row) || order < 1 || order > 256 ||
          row > 63) {
        return false;
      }
      point = {Kind::Position, 0, static_cast<std::uint16_t>(order),
               static_cast<std::uint16_t>(row), 'A'};
      return true;
    }
  } else if (!ParseSeconds(text, samples)) {
    return false;
  }
  point = {Kind::Moment, samples * platform::UnitsPerSample, 0, 0, 'A'};
  return true;
}

std::string FormatTime(platform::Time at) {
  const std::int64_t hundredths = at * 100 / platform::TimeUnitsPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                static_cast<long long>(hundredths / 100 % 60),
                static_cast<long long>(hundredths % 100));
  return text;
}

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  bool sizeGiven = false;
  bool rateGiven = false;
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
    } else if (arg == "--video-format") {
      ok = text(options.VideoFormat);
      if (ok && options.VideoFormat != "mkv" && options.VideoFormat != "mp4" &&
          options.VideoFormat != "webm") {
        error = "--video-format wants mkv, mp4 or webm, not '" + options.VideoFormat + "'";
        ok = false;
      }
    } else if (arg == "--video-rate") {
      std::string rate;
      ok = text(rate) && platform::ParseVideoRate(rate, options.VideoRate, error);
      rateGiven = true;
    } else if (arg == "--from") {
      ok = text(options.From);
      if (ok && !ParseShowPoint(options.From, options.FromPoint)) {
        error =
            "--from wants a time (83, 1:23.5), a music position (17:0) or a scene (A to F), "
            "not '" +
            options.From + "'";
        ok = false;
      }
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
  if (!options.VideoFormat.empty() && options.VideoPath.empty()) {
    error = "--video-format goes with --video";
    return false;
  }
  if (rateGiven && options.VideoPath.empty()) {
    error = "--video-rate goes with --video";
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
         "                     (for --wav, --video and --timeline, - is standard output,\n"
         "                     and then everything the show prints goes to standard error)\n"
         "  --hash             print a hash of the frame stream at the end (headless)\n"
         "  --timeline FILE    write a line to FILE for every position test passed\n"
         "  --video FILE       write the picture and the sound into FILE (headless): .mkv\n"
         "                     (lossless), .mp4 (H.264 and AAC) or .webm (VP9 and Opus)\n"
         "  --video-size WxH   the video's frame size, the picture at 4:3 inside it; native:\n"
         "                     320x200 with 5:6 pixels (default: native for .mkv, 1440x1080);\n"
         "                     each side 16 to 8192, at most 4096x4096 pixels in all\n"
         "  --video-format F   the video's container when FILE does not end in one: mkv,\n"
         "                     webm or mp4 (mp4 cannot go to a pipe)\n"
         "  --video-rate N     the video's frames a second: 70 (the show's own, default), or\n"
         "                     60, 50 or 30, each frame the one on display at its time\n"
         "  --from WHERE       start the show at WHERE: seconds (83, 83.5), minutes and\n"
         "                     seconds with a point (1:23.5), an order position and row\n"
         "                     (17:0) or a scene (A to F)\n"
         "  --heap-size BYTES  reserve a heap of BYTES bytes (in 16-byte paragraphs) instead\n"
         "                     of 327000, for trying the low-memory message\n"
         "  --help, -h         show this help\n"
         "  --version          show the version\n"
         "\n"
         "Keys in the window: Space or p pauses, Left/Right seek 5 s, Up/Down 60 s,\n"
         "PgUp/PgDn go to the previous/next scene, Home to the start; while paused . and ,\n"
         "step a frame; s saves the frame shown as a PNG; F11 or Alt+Enter toggles\n"
         "fullscreen. Esc, q or closing the window ends the show early; so do SIGINT and\n"
         "SIGTERM (exit codes 130 and 143).\n";
}

std::string VersionText() {
  return "intro 1.0\n";
}
