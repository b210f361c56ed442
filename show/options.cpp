/*
 * Turns the command line into an Options struct, and reads and prints the points of the show that
 * it names. ParseOptions runs getopt_long over a copy of the arguments, has times, positions and
 * the heap size read by parsers that accept a text only as a whole, and checks combinations once
 * everything is read, so the order of the options does not matter. The first mistake ends the
 * parse with one line in `error`; Options may by then be partly filled and is not to be used.
 */
#include "show/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// What a point may be, as the messages say it.
constexpr const char* PointForms =
    "wants a time (83, 83.5, 1:23.5, 0:01:23), a music position (pos17:0) or a scene (A to F)";

// The largest heap a real-mode program could have: all of conventional memory.
constexpr std::uint32_t LargestHeap = 655360;

// Decimal digits and nothing else.
bool ParseNumber(std::string_view text, std::uint32_t& value) {
  // from_chars takes no sign or space here and reports a value above 32 bits as an error. It stops
  // quietly at any other character, so the end is compared too: "12x" reads 12 but is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Zero is accepted. 327000 becomes 20438 paragraphs, or 327008 bytes, the default in Options.
// LargestHeap is itself a multiple of 16, so rounding cannot pass it.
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
    // Tested at each digit, so that a long run of digits is refused before it can overflow.
    if (whole > 1'000'000) return false;
  }
  const bool digitsBefore = i > 0;
  std::int64_t fraction = 0, scale = 1;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Nine decimals count; later ones must still be digits but are dropped, which keeps the
      // product with the audio rate below within 64 bits.
      if (scale < 1'000'000'000) {
        fraction = fraction * 10 + (text[i] - '0');
        scale *= 10;
      }
    }
    // scale is still 1 when no digit followed the point: "." is refused, while "5." and ".5" are
    // taken.
    if (!digitsBefore && scale == 1) return false;
  } else if (!digitsBefore) {
    return false;
  }
  if (i != text.size()) return false;
  // Half of `scale` added before the division rounds to the nearest. For 83.5, fraction is 5 and
  // scale 10, so half the audio rate joins 83 times the rate.
  samples = whole * platform::AudioRate + (fraction * platform::AudioRate + scale / 2) / scale;
  return true;
}

}  // namespace

// Tries a lone letter, then the "pos" prefix, then a time. `point` is written only on success.
bool ParseShowPoint(std::string_view text, platform::ShowPoint& point) {
  using Kind = platform::ShowPoint::Kind;
  if (text.size() == 1 &&
      ((text[0] >= 'A' && text[0] <= 'F') || (text[0] >= 'a' && text[0] <= 'f'))) {
    // Clearing bit 0x20 makes an ASCII letter a capital, 'd' (0x64) becoming 'D' (0x44). MomentOf
    // indexes a table by the distance from 'A', so a small letter must not get through.
    point = {Kind::Scene, 0, 0, 0, static_cast<char>(text[0] & ~0x20)};
    return true;
  }
  // A music position has a form of its own, so that no time can be taken for one.
  if (text.starts_with("pos")) {
    // "pos17:0" leaves "17:0", order 17 and row 0. Orders count from 1, rows from 0; a second
    // colon fails in ParseNumber.
    const std::string_view rest = text.substr(3);
    const auto colon = rest.find(':');
    std::uint32_t order = 0, row = 0;
    if (colon == std::string_view::npos || !ParseNumber(rest.substr(0, colon), order) ||
        !ParseNumber(rest.substr(colon + 1), row) || order < 1 || order > 256 || row > 63) {
      return false;
    }
    point = {Kind::Position, 0, static_cast<std::uint16_t>(order), static_cast<std::uint16_t>(row),
             'A'};
    return true;
  }
  // SS[.s], M:SS[.s] or H:MM:SS[.s], as media tools read times: the part after a colon is
  // one or two digits below 60. Rounded to the nearest sample, 59.99999 reaches the next
  // minute.
  std::vector<std::string_view> parts;
  // "0:01:23.5" gives "0", "01" and "23.5". An empty text still gives one empty part, so
  // parts.back() is valid and ParseSeconds refuses it.
  for (std::size_t from = 0;;) {
    const auto colon = text.find(':', from);
    parts.push_back(text.substr(from, colon == std::string_view::npos ? colon : colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (parts.size() > 3) return false;
  std::int64_t samples = 0;
  if (!ParseSeconds(parts.back(), samples)) return false;
  if (parts.size() > 1) {
    // The limit of 59 holds only after a colon: "83" alone is fine, "1:83" is not. The whole
    // seconds are checked without their decimals, so "1:.5" is refused as well.
    const std::string_view whole = parts.back().substr(0, parts.back().find('.'));
    std::uint32_t seconds = 0;
    if (whole.empty() || whole.size() > 2 || !ParseNumber(whole, seconds) || seconds > 59) {
      return false;
    }
    std::uint32_t minutes = 0, hours = 0;
    // Minutes may run to 999 when they lead, as in "90:00", but are held to two digits and 59 once
    // hours stand before them.
    const std::string_view minutePart = parts[parts.size() - 2];
    if (!ParseNumber(minutePart, minutes) || minutes > 999) return false;
    if (parts.size() == 3) {
      if (minutePart.size() > 2 || minutes > 59 || !ParseNumber(parts[0], hours) || hours > 99) {
        return false;
      }
    }
    // The cast makes the sum and its product with the audio rate 64 bits wide. "1:23.5" adds 60
    // seconds of samples to the 23.5 already counted.
    samples += (static_cast<std::int64_t>(hours) * 3600 + minutes * 60) * platform::AudioRate;
  }
  point = {Kind::Moment, samples * platform::UnitsPerSample, 0, 0, 'A'};
  return true;
}

std::string FormatTime(platform::Time at) {
  // Cut to hundredths, not rounded: 83.509 seconds gives 8350, printed as 1:23.50. Minutes are not
  // carried into hours, so an hour reads 60:00.00.
  const std::int64_t hundredths = at * 100 / platform::TimeUnitsPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                static_cast<long long>(hundredths / 100 % 60),
                static_cast<long long>(hundredths % 100));
  return text;
}

namespace {

// The long options; -h and -y are the short forms of --help and --yes. The others have
// codes above any character.
enum Code : int {
  Help = 'h',
  Yes = 'y',
  Version = 256,
  NoSound,
  Fullscreen,
  Headless,
  Hash,
  Frames,
  Wav,
  Timeline,
  Video,
  VideoSize,
  VideoFormat,
  VideoRate,
  From,
  To,
  Length,
  HeapSize,
};

// With a null flag getopt_long returns the last field, the Code. The row of nulls ends the table
// for getopt_long and for the loops below.
constexpr option LongOptions[] = {
    {"help", no_argument, nullptr, Help},
    {"version", no_argument, nullptr, Version},
    {"yes", no_argument, nullptr, Yes},
    {"nosound", no_argument, nullptr, NoSound},
    {"fullscreen", no_argument, nullptr, Fullscreen},
    {"headless", no_argument, nullptr, Headless},
    {"hash", no_argument, nullptr, Hash},
    {"frames", required_argument, nullptr, Frames},
    {"wav", required_argument, nullptr, Wav},
    {"timeline", required_argument, nullptr, Timeline},
    {"video", required_argument, nullptr, Video},
    {"video-size", required_argument, nullptr, VideoSize},
    {"video-format", required_argument, nullptr, VideoFormat},
    {"video-rate", required_argument, nullptr, VideoRate},
    {"from", required_argument, nullptr, From},
    {"to", required_argument, nullptr, To},
    {"length", required_argument, nullptr, Length},
    {"heap-size", required_argument, nullptr, HeapSize},
    {nullptr, 0, nullptr, 0},
};
// A leading + stops at the first argument that is no option (it is refused); the : makes a
// missing value known apart from an unknown option.
constexpr char ShortOptions[] = "+:hy";

// Looks the option up by its code, so messages give the full name even where the user shortened
// it, as in --time for --timeline.
std::string LongName(int code) {
  for (const option* o = LongOptions; o->name; ++o) {
    if (o->val == code) return std::string("--") + o->name;
  }
  return "?";
}

// Why getopt_long refused the long option `text` ("--name" or "--name=value").
std::string LongOptionMistake(std::string_view text) {
  // `text` must begin with "--". Without an '=' find gives npos, and the count, still huge after
  // taking away 2, runs to the end of the text.
  const std::string_view name = text.substr(2, text.find('=') - 2);
  std::vector<std::string> candidates;
  for (const option* o = LongOptions; o->name; ++o) {
    if (name == o->name) {
      candidates = {LongName(o->val)};
      break;
    }
    if (std::string_view(o->name).starts_with(name)) candidates.push_back(LongName(o->val));
  }
  // Named by one option, it was refused for its value.
  if (candidates.size() == 1) return "option " + candidates.front() + " takes no value";
  if (candidates.empty()) return "unknown option --" + platform::Escaped(name);
  std::string mistake = "option --" + platform::Escaped(name) + " is ambiguous; it could be";
  // "--he" fits three options and reads "--help, --headless or --heap-size".
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    mistake += (i == 0 ? " " : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
  }
  return mistake;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // getopt_long wants the program's name first and may reorder nothing here (the + above),
  // but takes its arguments as modifiable.
  std::vector<std::string> storage = {"intro"};
  storage.insert(storage.end(), argv, argv + argc);
  std::vector<char*> args;
  // The pointers lead into the strings of `storage`, which must not grow or change from here on.
  // getopt_long expects a null after the last argument.
  for (std::string& arg : storage) args.push_back(arg.data());
  args.push_back(nullptr);
  const int count = argc + 1;
  optind = 0;  // starts afresh, every time
  opterr = 0;  // the mistakes are reported here
  // VideoSize and VideoRate hold a value from the start, so only these flags tell whether the user
  // gave one.
  bool sizeGiven = false;
  bool rateGiven = false;
  std::vector<int> valuesGiven;
  for (;;) {
    // The argument about to be read, noted first because getopt_long moves optind past a long
    // option it refuses. At the first call optind is 0, but the first argument is at 1.
    const int at = optind == 0 ? 1 : optind;
    const int code = getopt_long(count, args.data(), ShortOptions, LongOptions, nullptr);
    if (code == -1) break;
    if (code == '?') {
      const std::string_view arg = at < count ? std::string_view(storage[at]) : std::string_view();
      error =
          arg.starts_with("--")
              ? LongOptionMistake(arg)
              : "unknown option -" + platform::Escaped(std::string(1, static_cast<char>(optopt)));
      return false;
    }
    if (code == ':') {
      error = "option " + LongName(optopt) + " needs a value";
      return false;
    }
    // optarg is null for an option without a value, so a flag such as --yes may be repeated.
    const std::string value = optarg ? optarg : "";
    if (optarg) {
      // One value an option: a second one would silently take the place of the first.
      if (std::find(valuesGiven.begin(), valuesGiven.end(), code) != valuesGiven.end()) {
        error = "option " + LongName(code) + " is given twice; it takes one value";
        return false;
      }
      valuesGiven.push_back(code);
      // "--wav=" gives an empty value, refused because an empty string in Options means that the
      // option was not given.
      if (value.empty()) {
        error = "option " + LongName(code) + " needs a non-empty value";
        return false;
      }
    }
    switch (code) {
      case Help:
        options.Help = true;
        break;
      case Version:
        options.Version = true;
        break;
      case Yes:
        options.Yes = true;
        break;
      case NoSound:
        options.NoSound = true;
        break;
      case Fullscreen:
        options.Fullscreen = true;
        break;
      case Headless:
        options.Headless = true;
        break;
      case Hash:
        options.Hash = true;
        break;
      case Frames:
        options.FramesDir = value;
        break;
      case Wav:
        options.WavPath = value;
        break;
      case Timeline:
        options.TimelinePath = value;
        break;
      case Video:
        options.VideoPath = value;
        break;
      case VideoSize:
        if (!platform::ParseVideoSize(value, options.VideoSize, error)) return false;
        sizeGiven = true;
        break;
      case VideoFormat:
        options.VideoFormat = value;
        if (value != "mkv" && value != "mp4" && value != "webm") {
          error = "--video-format wants mkv, mp4 or webm, not " + platform::Quoted(value);
          return false;
        }
        break;
      case VideoRate:
        if (!platform::ParseVideoRate(value, options.VideoRate, error)) return false;
        rateGiven = true;
        break;
      case From:
      case To: {
        // The text is kept as written beside the parsed point, for messages and as the sign that
        // the option was given.
        std::string& text = code == From ? options.From : options.To;
        text = value;
        if (!ParseShowPoint(text, code == From ? options.FromPoint : options.ToPoint)) {
          error = LongName(code) + " " + PointForms + ", not " + platform::Quoted(text);
          return false;
        }
        break;
      }
      case Length: {
        std::int64_t samples = 0;
        // A Length of 0 means no limit, so zero is refused, as is a value so small that it rounds
        // to no sample at all.
        if (!ParseSeconds(value, samples) || samples == 0) {
          error = "--length wants a number of seconds above 0 (83, 83.5), not " +
                  platform::Quoted(value);
          return false;
        }
        options.Length = samples * platform::UnitsPerSample;
        break;
      }
      case HeapSize:
        if (!ParseHeapSize(value, options.HeapSize)) {
          error = "--heap-size wants a number of bytes from 0 to " + std::to_string(LargestHeap) +
                  ", not " + platform::Quoted(value);
          return false;
        }
        break;
      default:
        error = "unknown option";
        return false;
    }
  }
  // Reading stops at the first argument that is no option, or after "--"; anything left there is
  // refused.
  if (optind < count) {
    error = "unexpected argument " + platform::Quoted(storage[optind]);
    return false;
  }
  if (sizeGiven && options.VideoPath.empty()) {
    error = "--video-size goes with --video";
    return false;
  }
  if (!options.VideoFormat.empty() && options.VideoPath.empty()) {
    error = "--video-format goes with --video";
    return false;
  }
  if (!options.To.empty() && options.Length > 0) {
    error = "--to and --length cannot go together; give one of them";
    return false;
  }
  if (rateGiven && options.VideoPath.empty()) {
    error = "--video-rate goes with --video";
    return false;
  }
  // --timeline is not counted, as it does not force a headless run. The outputs that are counted
  // do: main decides on a window by Headless, so it is set below even when the user left it out.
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

// Written by hand beside LongOptions, so a new option or a changed limit needs its line here too.
// The 327000 named for --heap-size is the default before rounding to paragraphs.
std::string UsageText() {
  return "Usage: intro [OPTION]...\n"
         "Plays the show from a folder it can write, with the KOLVEN.MOD found there,\n"
         "beside intro or in ../libexec/intro from intro's folder.\n"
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
         "  --from WHERE       start the show at WHERE: a time in seconds (83, 83.5),\n"
         "                     M:SS (1:23, 1:23.5) or H:MM:SS (0:01:23), a music position\n"
         "                     as pos, order and row (pos17:0) or a scene (A to F)\n"
         "  --to WHERE         end the show at WHERE (the same forms): every output ends\n"
         "                     there, then the credits\n"
         "  --length SECONDS   end the show SECONDS after its start (or --from)\n"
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
