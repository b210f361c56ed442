// Writes the show's music, an 8-channel module in the 31-sample Amiga layout, byte for
// byte the same on every run:   compose OUTPUT.mod
//
// The track is in A minor at 8 rows a beat (a row is 1/12 s at tempo 180), two bars a
// pattern. Channels: 1 kick, 2 snare, 3 hi-hat, 4 bass, 5 arpeggio chords, 6 lead,
// 7 echo / pad / stabs, 8 crashes and accents. The sections follow the show's scenes and
// put their hits on the rows where the picture changes.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synth.h"

namespace {

constexpr int kChannels = 8;
constexpr int kRows = 64;
constexpr int kPatterns = 23;
constexpr int kFileSize = 74832;

constexpr std::array<int, 26> kOrder = {8,  8, 9, 10, 22, 0,  11, 12, 3, 2, 20, 17, 18,
                                        13, 1, 1, 4,  4,  15, 15, 21, 5, 6, 19, 14, 16};

// Samples, numbered as in the module.
enum Sample { kKickSample = 1, kSnareSample, kHatSample, kBassSample, kStabSample, kLeadSample };
constexpr std::array<int, 6> kSampleLength = {6276, 3958, 3000, 3600, 4008, 5802};
constexpr std::array<int, 6> kSampleVolume = {64, 64, 64, 64, 53, 64};
constexpr int kLeadLoopStart = 196;

// Channels, 0-based.
enum Channel { kKick, kSnare, kHat, kBass, kArp, kLead, kEcho, kCrash };

// Effects used: arpeggio 0xy, tone portamento 3xx, set volume Cxx, set speed/tempo Fxx.
constexpr int kArpeggio = 0x0, kPorta = 0x3, kVolume = 0xC, kTempo = 0xF;

// Note numbers: 0 is C-1, 35 is B-3, the three octaves of the Amiga period range.
int NoteNumber(const std::string& name) {
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int i = 0; i < 12; ++i) {
    if (name.compare(0, 2, kNames[i]) == 0 && name.size() == 3 && name[2] >= '1' &&
        name[2] <= '3') {
      return 12 * (name[2] - '1') + i;
    }
  }
  std::fprintf(stderr, "compose: bad note %s\n", name.c_str());
  std::exit(1);
}

// Amiga period of a note: C-1 is 856, each semitone divides it by the twelfth root of 2.
int Period(int note) {
  if (note < 0 || note > 35) {
    std::fprintf(stderr, "compose: note %d out of range\n", note);
    std::exit(1);
  }
  return static_cast<int>(std::lround(856.0 / std::pow(2.0, note / 12.0)));
}

struct Cell {
  int sample = 0;
  int period = 0;
  int effect = 0;
  int param = 0;
  bool hasEffect = false;
};

struct Pattern {
  std::array<std::array<Cell, kChannels>, kRows> rows{};

  void Note(int row, int channel, int sample, int note) {
    Cell& c = rows.at(row).at(channel);
    c.sample = sample;
    c.period = Period(note);
  }
  void Effect(int row, int channel, int effect, int param) {
    Cell& c = rows.at(row).at(channel);
    if (c.hasEffect) {
      std::fprintf(stderr, "compose: two effects on row %d channel %d\n", row, channel + 1);
      std::exit(1);
    }
    c.effect = effect;
    c.param = param;
    c.hasEffect = true;
  }
  bool Free(int row, int channel) const { return !rows.at(row).at(channel).hasEffect; }
  bool Empty(int row, int channel) const {
    const Cell& c = rows.at(row).at(channel);
    return c.period == 0 && !c.hasEffect;
  }
  // A note with its volume.
  void Play(int row, int channel, int sample, int note, int volume) {
    Note(row, channel, sample, note);
    Effect(row, channel, kVolume, volume);
  }
};

// A chord: root note number and the two upper intervals of its arpeggio.
struct Chord {
  int root;  // 0..11, in the first octave
  int third;
  int fifth;
  int Arp() const { return third * 16 + fifth; }
};
constexpr Chord kAm{9, 3, 7}, kF{5, 4, 7}, kC{0, 4, 7}, kG{7, 4, 7}, kDm{2, 3, 7}, kEm{4, 3, 7},
    kE{4, 4, 7}, kBb{10, 4, 7};

// Two chords a pattern by default (one a bar); four when a pattern changes every half bar.
struct Harmony {
  std::vector<Chord> chords;
  const Chord& At(int row) const {
    return chords[static_cast<std::size_t>(row) * chords.size() / kRows];
  }
};

// ---- drums ----

enum class Beat { kNone, kBuild, kGroove, kPeak, kLight, kHalf };

void Hats(Pattern& p, int from, int to, int step, int loud, int soft) {
  for (int r = from; r < to; r += step) {
    if (!p.Empty(r, kHat)) continue;
    const bool off = r % 8 == 4;
    p.Play(r, kHat, kHatSample, NoteNumber(off ? "F-3" : "A-3"), off ? loud : soft);
  }
}

void Kick(Pattern& p, int row, int volume = 64) {
  p.Note(row, kKick, kKickSample, NoteNumber("C-2"));
  if (volume != 64 && p.Free(row, kKick)) p.Effect(row, kKick, kVolume, volume);
}

void Snare(Pattern& p, int row, int volume = 56, const char* note = "C-3") {
  p.Play(row, kSnare, kSnareSample, NoteNumber(note), volume);
}

void Drums(Pattern& p, Beat beat, int from = 0, int to = kRows) {
  for (int r = from; r < to; ++r) {
    const int b = r % 32;
    switch (beat) {
      case Beat::kNone:
        break;
      case Beat::kBuild:
        if (b == 0 || b == 16) Kick(p, r, 56);
        if (r % 2 == 0 && r >= 16) {
          if (p.Empty(r, kHat))
            p.Play(r, kHat, kHatSample, NoteNumber(r % 8 == 4 ? "F-3" : "A-3"), 12 + r / 3);
        }
        break;
      case Beat::kGroove:
        if (b == 0 || b == 16 || b == 22) Kick(p, r);
        if (b == 8 || b == 24) Snare(p, r);
        if (r % 2 == 0) Hats(p, r, r + 1, 2, 40, 22);
        break;
      case Beat::kPeak:
        if (r % 8 == 0 || b == 30) Kick(p, r);
        if (b == 8 || b == 24) Snare(p, r, 60);
        if (b == 14 || b == 27) Snare(p, r, 24, "D-3");  // ghost notes
        if (r % 2 == 0) Hats(p, r, r + 1, 2, 44, 26);
        break;
      case Beat::kLight:
        if (b == 0) Kick(p, r, 40);
        if (r % 4 == 2) Hats(p, r, r + 1, 4, 30, 30);
        if (b == 24) Snare(p, r, 30, "D-3");
        break;
      case Beat::kHalf:
        if (b == 0) Kick(p, r);
        if (b == 16) Snare(p, r, 50);
        if (r % 4 == 0) Hats(p, r, r + 1, 4, 28, 20);
        break;
    }
  }
}

// ---- bass, chords, lead ----

enum class Bassline { kNone, kRoots, kEighths, kPump, kLong };

void Bass(Pattern& p, const Harmony& h, Bassline style, int from = 0, int to = kRows) {
  for (int r = from; r < to; ++r) {
    const Chord& c = h.At(r);
    const int root = c.root < 4 ? c.root + 12 : c.root;  // keep the bass between E-1 and D#2
    switch (style) {
      case Bassline::kNone:
        break;
      case Bassline::kRoots:
        if (r % 8 == 0) p.Play(r, kBass, kBassSample, root, 56);
        break;
      case Bassline::kEighths:
        if (r % 4 == 0) {
          const bool up = r % 16 == 12;
          p.Play(r, kBass, kBassSample, up ? root + 12 : root, r % 8 == 0 ? 64 : 44);
        }
        break;
      case Bassline::kPump:
        if (r % 2 == 0) {
          const int step = (r / 2) % 8;
          const int note = step == 3 || step == 7 ? root + 12 : root;
          p.Play(r, kBass, kBassSample, note, step % 2 == 0 ? 64 : 36);
        }
        break;
      case Bassline::kLong:
        if (r % 16 == 0) p.Play(r, kBass, kBassSample, root, 60);
        break;
    }
  }
}

// Arpeggiated chords on the stab: a fresh note every `step` rows (its row sets the volume),
// the arpeggio running on the rows between.
// With endVolume the notes swell from `volume` to it.
void Arps(Pattern& p, const Harmony& h, int step, int volume, int from = 0, int to = kRows,
          int octave = 1, int channel = kArp, int endVolume = -1) {
  if (endVolume < 0) endVolume = volume;
  for (int r = from; r < to; ++r) {
    const Chord& c = h.At(r);
    if ((r - from) % step == 0) {
      const int v = volume + (endVolume - volume) * (r - from) / (to - from);
      p.Play(r, channel, kStabSample, c.root + 12 * octave, v);
    } else if (p.Free(r, channel)) {
      p.Effect(r, channel, kArpeggio, c.Arp());
    }
  }
}

// A melody line: "row:NOTE" items; a trailing 'g' glides to the note (portamento, which
// continues on the rows after it until the next item); "row:off" silences the channel;
// "row:vNN" sets the volume (decimal).
void Line(Pattern& p, int channel, const std::string& text, int volume, int sample = kLeadSample,
          int glideSpeed = 0x18) {
  std::vector<std::string> items;
  std::string item;
  for (char ch : text + " ") {
    if (ch == ' ') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += ch;
    }
  }
  int glideUntil = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& it = items[i];
    const std::size_t colon = it.find(':');
    const int row = std::atoi(it.substr(0, colon).c_str());
    std::string what = it.substr(colon + 1);
    int next = kRows;
    if (i + 1 < items.size()) next = std::atoi(items[i + 1].c_str());
    if (what == "off") {
      p.Effect(row, channel, kVolume, 0);
      continue;
    }
    if (what[0] == 'v') {
      p.Effect(row, channel, kVolume, std::atoi(what.c_str() + 1));
      continue;
    }
    const bool glide = what.size() == 4 && what[3] == 'g';
    if (glide) {
      what.resize(3);
      p.rows.at(row).at(channel).period = Period(NoteNumber(what));
      p.Effect(row, channel, kPorta, glideSpeed);
      glideUntil = next;
      for (int r = row + 1; r < glideUntil && r < kRows; ++r) {
        if (p.Empty(r, channel)) p.Effect(r, channel, kPorta, 0);
      }
    } else {
      p.Play(row, channel, sample, NoteNumber(what), volume);
    }
  }
}

// The lead again, `delay` rows later and quieter, on the echo channel.
void Echo(Pattern& p, int delay, int volume, int from = 0, int to = kRows) {
  for (int r = from; r < to && r + delay < kRows; ++r) {
    const Cell& src = p.rows[r][kLead];
    if (src.period == 0) continue;
    Cell& dst = p.rows[r + delay][kEcho];
    if (dst.period != 0 || dst.hasEffect) continue;
    dst.period = src.period;
    if (src.sample != 0) {
      dst.sample = src.sample;
      dst.effect = kVolume;
      dst.param = volume;
    } else {
      dst.effect = kPorta;
      dst.param = src.param;
    }
    dst.hasEffect = true;
  }
}

// A hit where the picture changes: crash, kick and a chord stab on the echo channel.
void Accent(Pattern& p, const Harmony& h, int row, int volume = 60) {
  const Chord& c = h.At(row);
  p.Play(row, kCrash, kHatSample, NoteNumber("C-2"), volume);
  Kick(p, row);
  for (int r = row; r < row + 4 && r < kRows; ++r) p.rows[r][kEcho] = Cell{};
  p.Play(row, kEcho, kStabSample, c.root + 12, 64);
  for (int r = row + 1; r < row + 4 && r < kRows; ++r) p.Effect(r, kEcho, kArpeggio, c.Arp());
}

// Snare roll from `from` to the pattern's end, getting faster and louder.
void Fill(Pattern& p, int from, int startVolume = 24) {
  const int span = kRows - from;
  for (int r = from; r < kRows; ++r) {
    const int i = r - from;
    if (i < span / 2 && i % 2 == 1) continue;
    p.rows[r][kSnare] = Cell{};
    Snare(p, r, startVolume + (64 - startVolume) * i / (span > 1 ? span - 1 : 1),
          i % 2 ? "D-3" : "C-3");
  }
}

void Tempo(Pattern& p, int row, int tempo) {
  p.Effect(row, kKick, kTempo, tempo);
}

// ---- the song ----

std::array<Pattern, kPatterns> Compose() {
  std::array<Pattern, kPatterns> pat{};
  for (int i = 0; i < kPatterns; ++i) {
    if (i != 18) Tempo(pat[i], 0, 180);
  }

  // Positions 1-2: the intro builds under the four picture bands (hits on rows 12 and 44).
  {
    Pattern& p = pat[8];
    const Harmony h{{kAm, kF}};
    Drums(p, Beat::kBuild);
    Arps(p, h, 4, 14, 0, kRows, 1, kArp, 46);
    Line(p, kLead, "0:A-1 32:F-1", 28);
    Bass(p, h, Bassline::kRoots, 32, kRows);
    Fill(p, 56);
    Accent(p, h, 12, 48);
    Accent(p, h, 44, 60);
  }

  // Positions 3-8: the first full groove (glass cubes).
  const Harmony g1{{kAm, kF}}, g2{{kC, kG}}, g3{{kDm, kF}}, g4{{kF, kG}};
  auto groove = [&](int n, const Harmony& h) {
    Pattern& p = pat[n];
    Drums(p, Beat::kGroove);
    Bass(p, h, Bassline::kEighths);
    Arps(p, h, 4, 36);
  };
  groove(9, g1);
  groove(10, g2);
  groove(22, g1);
  groove(0, g2);
  groove(11, g3);
  groove(12, g4);
  Accent(pat[22], g1, 16);
  Accent(pat[22], g1, 32);
  Accent(pat[12], g4, 32);
  Accent(pat[12], g4, 56);

  // Positions 9-14: the logos.
  const Harmony c1{{kDm, kBb}}, c2{{kC, kAm}};
  auto section = [&](int n, const Harmony& h) {
    Pattern& p = pat[n];
    Drums(p, Beat::kGroove);
    Bass(p, h, Bassline::kEighths);
    Arps(p, h, 8, 32);
  };
  section(3, c1);
  section(2, c2);
  section(20, c1);
  Accent(pat[20], c1, 32);
  {  // position 12: the tempo falls in steps of 16
    Pattern& p = pat[17];
    const Harmony h{{kF, kE}};
    Drums(p, Beat::kHalf, 0, 40);
    Bass(p, h, Bassline::kLong);
    Arps(p, h, 8, 28);
    Tempo(p, 16, 164);
    Tempo(p, 28, 148);
    Tempo(p, 40, 132);
    Tempo(p, 52, 116);
  }
  {  // position 13: the crawl, then the sudden climb back to 180
    Pattern& p = pat[18];
    const Harmony h{{kDm, kE}};
    Tempo(p, 0, 100);
    Tempo(p, 16, 84);
    Tempo(p, 32, 68);
    Tempo(p, 48, 132);
    Tempo(p, 52, 148);
    Tempo(p, 56, 164);
    Tempo(p, 60, 180);
    Bass(p, h, Bassline::kLong, 0, 48);
    Arps(p, h, 16, 24, 0, 48);
    Fill(p, 48, 16);
  }
  {
    Pattern& p = pat[13];
    const Harmony h{{kAm, kF}};
    Drums(p, Beat::kGroove);
    Bass(p, h, Bassline::kEighths);
    Arps(p, h, 4, 36);
    Accent(p, h, 0, 64);
    Accent(p, h, 48);
  }

  // Positions 15-20: the peak (scroller and flight).
  const Harmony p1{{kAm, kF}}, p2{{kF, kG}}, p3{{kDm, kE}};
  auto peak = [&](int n, const Harmony& h) {
    Pattern& p = pat[n];
    Drums(p, Beat::kPeak);
    Bass(p, h, Bassline::kPump);
    Arps(p, h, 4, 36);
  };
  peak(1, p1);
  peak(4, p2);
  peak(15, p3);
  for (int row : {10, 31, 42}) Accent(pat[4], p2, row);
  for (int row : {24, 32, 40, 48, 56, 62}) Accent(pat[15], p3, row);

  // Positions 21-22: the lighter ring of spheres; a fill from row 60 of position 22.
  const Harmony l1{{kAm, kEm}}, l2{{kF, kG}};
  for (auto [n, h] : {std::pair{21, l1}, std::pair{5, l2}}) {
    Pattern& p = pat[n];
    Drums(p, Beat::kLight, 0, n == 5 ? 60 : kRows);
    Bass(p, h, Bassline::kRoots);
    Arps(p, h, 2, 30, 0, kRows, 2);
  }
  Fill(pat[5], 60, 36);

  // Positions 23-26: the finale.
  {
    Pattern& p = pat[6];
    const Harmony h{{kAm, kF}};
    for (int r = 0; r < kRows; r += 2) {
      if (r % 4 == 0) {
        Kick(p, r);
      } else {
        Snare(p, r, 48);
      }
    }
    Hats(p, 0, kRows, 2, 40, 24);
    Bass(p, h, Bassline::kPump);
    Arps(p, h, 4, 36);
    Accent(p, h, 0, 64);
  }
  const Harmony f1{{kC, kG}}, f2{{kF, kE}};
  peak(19, f1);
  peak(14, f2);
  Accent(pat[19], f1, 48);
  Accent(pat[14], f2, 48);
  {
    Pattern& p = pat[16];
    const Harmony h{{kAm}};
    for (int row : {0, 8, 16}) {
      Accent(p, h, row, 56);
      p.Play(row, kBass, kBassSample, 9, 64);
    }
    // The last chord, on the looping lead sample, fading out over the rest of the song.
    Accent(p, h, 24, 64);
    p.Play(24, kBass, kBassSample, 9, 64);
    const char* const notes[3] = {"A-1", "E-2", "C-3"};
    const int channels[3] = {kArp, kLead, kHat};
    for (int i = 0; i < 3; ++i) {
      p.rows[24][channels[i]] = Cell{};
      p.Play(24, channels[i], kLeadSample, NoteNumber(notes[i]), 48);
      for (int r = 28; r < kRows; r += 4) p.Effect(r, channels[i], kVolume, 48 - (r - 24));
    }
    p.Effect(kRows - 1, kKick, kTempo, 0);  // a set-speed 0, which players ignore
  }
  return pat;
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, int v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v & 0xff);
}

std::vector<std::uint8_t> Module() {
  std::vector<std::uint8_t> out(1084, 0);
  for (int s = 0; s < 6; ++s) {
    const std::size_t h = 20 + 30 * static_cast<std::size_t>(s);
    Put16(out, h + 22, kSampleLength[s] / 2);
    out[h + 25] = static_cast<std::uint8_t>(kSampleVolume[s]);
    if (s == kLeadSample - 1) {
      Put16(out, h + 26, kLeadLoopStart / 2);
      Put16(out, h + 28, (kSampleLength[s] - kLeadLoopStart) / 2);
    }
  }
  out[950] = static_cast<std::uint8_t>(kOrder.size());
  out[951] = 0;
  for (std::size_t i = 0; i < kOrder.size(); ++i)
    out[952 + i] = static_cast<std::uint8_t>(kOrder[i]);
  out[1080] = '8';
  out[1081] = 'C';
  out[1082] = 'H';
  out[1083] = 'N';

  for (const Pattern& p : Compose()) {
    for (const auto& row : p.rows) {
      for (const Cell& c : row) {
        out.push_back(static_cast<std::uint8_t>((c.sample & 0xf0) | (c.period >> 8)));
        out.push_back(static_cast<std::uint8_t>(c.period & 0xff));
        out.push_back(static_cast<std::uint8_t>(((c.sample & 0x0f) << 4) | c.effect));
        out.push_back(static_cast<std::uint8_t>(c.param));
      }
    }
  }

  const std::array<synth::Wave, 6> waves = {
      synth::Kick(kSampleLength[0]),  synth::Snare(kSampleLength[1]),
      synth::HiHat(kSampleLength[2]), synth::Bass(kSampleLength[3]),
      synth::Stab(kSampleLength[4]),  synth::Lead(kSampleLength[5], kLeadLoopStart)};
  for (const synth::Wave& w : waves) {
    for (std::int8_t b : w) out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: compose OUTPUT.mod\n");
    return 2;
  }
  const std::vector<std::uint8_t> bytes = Module();
  if (bytes.size() != kFileSize) {
    std::fprintf(stderr, "compose: module came out %zu bytes, not %d\n", bytes.size(), kFileSize);
    return 1;
  }
  const std::string path = argv[1], temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "compose: cannot write %s\n", temp.c_str());
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "compose: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
