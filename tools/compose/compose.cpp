// Writes the show's music, an 8-channel module in the 31-sample Amiga layout, byte for
// byte the same on every run:   compose OUTPUT.mod
//
// The track is in A minor at 8 rows a beat (a row is 1/12 s at tempo 180), two bars a
// pattern. Channels: 1 kick, 2 bass, 3 hi-hat, 4 snare, 5 lead, 6 arpeggio chords,
// 7 echo / pad / stabs, 8 crashes, accents and a high arpeggio. The sections follow the show's
// scenes and put their hits on the rows where the picture changes.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_io.h"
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
// Players pan them left, right, right, left as on the Amiga, so the weight is split: left
// kick, snare, lead, crash; right bass, hi-hat, chords, and the echo across from the lead.
enum Channel { kKick, kBass, kHat, kSnare, kLead, kArp, kEcho, kCrash };

// All the volumes written in the song are scaled by kMix percent, which leaves the mix of
// eight channels some headroom in the show's player (libxmp sums them at full scale).
constexpr int kMix = 80;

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
  // A note with its volume, which the mix scales (see kMix).
  void Play(int row, int channel, int sample, int note, int volume) {
    Note(row, channel, sample, note);
    Volume(row, channel, volume);
  }
  void Volume(int row, int channel, int volume) {
    Effect(row, channel, kVolume, (volume * kMix + 50) / 100);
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

enum class Beat { kBuild, kGroove, kPeak, kLight, kHalf };

void Hats(Pattern& p, int from, int to, int step, int loud, int soft) {
  for (int r = from; r < to; r += step) {
    if (!p.Empty(r, kHat)) continue;
    const bool off = r % 8 == 4;
    p.Play(r, kHat, kHatSample, NoteNumber(off ? "F-3" : "A-3"), off ? loud : soft);
  }
}

// The kick plays at the sample's full volume unless told otherwise (its channel also
// carries the tempo changes, which take the effect column on those rows).
void Kick(Pattern& p, int row, int volume = 64) {
  p.Note(row, kKick, kKickSample, NoteNumber("C-2"));
  if (volume != 64 && p.Free(row, kKick)) p.Volume(row, kKick, volume);
}

void Snare(Pattern& p, int row, int volume = 44, const char* note = "C-3") {
  p.rows.at(row).at(kSnare) = Cell{};
  p.Play(row, kSnare, kSnareSample, NoteNumber(note), volume);
}

// A beat is 8 rows and a bar 32; the backbeat snare falls on beats 2 and 4.
void Drums(Pattern& p, Beat beat, int from = 0, int to = kRows) {
  for (int r = from; r < to; ++r) {
    const int b = r % 32;
    switch (beat) {
      case Beat::kBuild:  // the intro: kicks thicken, hats rise from soft
        if (b == 0 || b == 16 || (r >= 32 && r % 8 == 0)) Kick(p, r, r < 32 ? 44 : 56);
        if (r % 2 == 0 && r >= 16) Hats(p, r, r + 1, 2, 10 + r / 3, 6 + r / 4);
        break;
      case Beat::kGroove:
        if (b == 0 || b == 16 || b == 22) Kick(p, r);
        if (b == 8 || b == 24) Snare(p, r);
        if (b == 30) Snare(p, r, 18, "D-3");  // ghost note into the next bar
        if (r % 2 == 0) Hats(p, r, r + 1, 2, 26, 14);
        break;
      case Beat::kPeak:  // four on the floor with ghost snares and open hats
        if (r % 8 == 0 || b == 30) Kick(p, r);
        if (b == 8 || b == 24) Snare(p, r, 48);
        if (b == 14 || b == 27) Snare(p, r, 18, "D-3");
        if (r % 2 == 0) Hats(p, r, r + 1, 2, 30, 16);
        break;
      case Beat::kLight:
        if (b == 0) Kick(p, r, 36);
        if (r % 4 == 2) Hats(p, r, r + 1, 4, 20, 20);
        if (b == 24) Snare(p, r, 22, "D-3");
        break;
      case Beat::kHalf:
        if (b == 0) Kick(p, r);
        if (b == 16) Snare(p, r, 40);
        if (r % 4 == 0) Hats(p, r, r + 1, 4, 20, 14);
        break;
    }
  }
}

// Snare roll from `from` to the pattern's end, getting faster and louder.
void Fill(Pattern& p, int from, int startVolume = 20, int endVolume = 52) {
  const int span = kRows - from;
  for (int r = from; r < kRows; ++r) {
    const int i = r - from;
    if (i < span / 2 && i % 2 == 1) continue;
    Snare(p, r, startVolume + (endVolume - startVolume) * i / (span > 1 ? span - 1 : 1),
          i % 2 ? "D-3" : "C-3");
  }
}

void Tempo(Pattern& p, int row, int tempo) {
  p.Effect(row, kKick, kTempo, tempo);
}

// ---- bass, chords, lead ----

enum class Bassline { kRoots, kEighths, kPump, kLong };

// Bass notes stay between E-1 and D#2 (82 to 155 Hz), with octave jumps above.
int BassRoot(const Chord& c) {
  return c.root < 4 ? c.root + 12 : c.root;
}

void Bass(Pattern& p, const Harmony& h, Bassline style, int from = 0, int to = kRows) {
  for (int r = from; r < to; ++r) {
    const int root = BassRoot(h.At(r));
    switch (style) {
      case Bassline::kRoots:
        if (r % 8 == 0) p.Play(r, kBass, kBassSample, root, 40);
        break;
      case Bassline::kEighths:
        if (r % 4 == 0) {  // the octave on every fourth, the fifth leading into the next bar
          const int note = r % 32 == 28 ? root + 7 : r % 16 == 12 ? root + 12 : root;
          p.Play(r, kBass, kBassSample, note, r % 8 == 0 ? 40 : 30);
        }
        break;
      case Bassline::kPump:  // 16ths with an octave on the last of each group of four
        if (r % 2 == 0) {
          const int step = (r / 2) % 4;
          p.Play(r, kBass, kBassSample, step == 3 ? root + 12 : root, step == 0 ? 40 : 26);
        }
        break;
      case Bassline::kLong:
        if (r % 16 == 0) p.Play(r, kBass, kBassSample, root, 44);
        break;
    }
  }
}

// Arpeggiated chords on the stab: a fresh note every `step` rows (its row sets the volume,
// swelling from `volume` to `endVolume`), the arpeggio running on the rows between.
void Arps(Pattern& p, const Harmony& h, int step, int volume, int from = 0, int to = kRows,
          int octave = 1, int channel = kArp, int endVolume = -1) {
  if (endVolume < 0) endVolume = volume;
  for (int r = from; r < to; ++r) {
    const Chord& c = h.At(r);
    if ((r - from) % step == 0) {
      const int v = volume + (endVolume - volume) * (r - from) / (to - from);
      p.rows.at(r).at(channel) = Cell{};
      p.Play(r, channel, kStabSample, c.root + 12 * octave, v);
    } else if (p.Empty(r, channel)) {
      p.Effect(r, channel, kArpeggio, c.Arp());
    }
  }
}

// A held note on the looping sample whose volume moves from `volume` to `endVolume` in
// steps every four rows.
void Hold(Pattern& p, int channel, const char* note, int from, int to, int volume, int endVolume,
          int transpose = 0) {
  p.rows.at(from).at(channel) = Cell{};
  p.Play(from, channel, kLeadSample, NoteNumber(note) + transpose, volume);
  for (int r = from + 4; r < to; r += 4) {
    p.rows.at(r).at(channel) = Cell{};
    p.Volume(r, channel, volume + (endVolume - volume) * (r - from) / (to - from));
  }
}

// A melody line: "row:NOTE" items, transposed by `transpose` semitones; a trailing 'g'
// glides to the note (tone portamento, continued on the rows after it up to the next
// item); "row:vNN" sets the volume (decimal) and "row:off" silences the channel.
// The line ends at row `to`; a later line on the channel takes over from there.
void Line(Pattern& p, int channel, const std::string& text, int volume, int transpose = 0,
          int glideSpeed = 0x08, int to = kRows) {
  std::vector<std::string> items;
  std::string item;
  for (char ch : text + " ") {
    if (ch == ' ' || ch == '|') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += ch;
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& it = items[i];
    const std::size_t colon = it.find(':');
    const int row = std::atoi(it.substr(0, colon).c_str());
    std::string what = it.substr(colon + 1);
    const int next = i + 1 < items.size() ? std::atoi(items[i + 1].c_str()) : to;
    if (what == "off") {
      p.Effect(row, channel, kVolume, 0);
    } else if (what[0] == 'v') {
      p.Volume(row, channel, std::atoi(what.c_str() + 1));
    } else if (what.size() == 4 && what[3] == 'g') {
      what.resize(3);
      p.rows.at(row).at(channel) = Cell{};
      p.rows.at(row).at(channel).period = Period(NoteNumber(what) + transpose);
      p.Effect(row, channel, kPorta, glideSpeed);
      for (int r = row + 1; r < next && r < kRows; ++r) {
        if (p.Empty(r, channel)) p.Effect(r, channel, kPorta, 0);
      }
    } else {
      p.rows.at(row).at(channel) = Cell{};
      p.Play(row, channel, kLeadSample, NoteNumber(what) + transpose, volume);
    }
  }
}

// The lead again, `delay` rows later and quieter, on the echo channel, wherever that
// channel is free.
void Echo(Pattern& p, int delay, int volume, int from = 0, int to = kRows) {
  for (int r = from; r < to && r + delay < kRows; ++r) {
    const Cell& src = p.rows[r][kLead];
    const bool glide = src.hasEffect && src.effect == kPorta;
    if (src.period == 0 && !glide) continue;
    Cell& dst = p.rows[r + delay][kEcho];
    if (dst.period != 0 || dst.hasEffect) continue;
    dst = src;
    if (!glide) {
      dst.effect = kVolume;
      const int echo = (volume * kMix + 50) / 100;
      dst.param = src.effect == kVolume && src.param < echo ? src.param : echo;
      dst.hasEffect = true;
    }
  }
}

// Takes the drums (kick, hi-hat, snare) and channel 8 out of a row, so that a hit next to
// it stands alone; the tempo changes that ride on the kick's channel stay.
void Breath(Pattern& p, int row) {
  for (int channel : {kKick, kHat, kSnare, kCrash}) {
    Cell& c = p.rows.at(row).at(channel);
    const bool tempo = c.hasEffect && c.effect == kTempo;
    const int param = c.param;
    c = Cell{};
    if (tempo) p.Effect(row, channel, kTempo, param);
  }
}

// A hit where the picture changes: a crash on channel 8, a kick, a snare and a chord stab,
// with a breath on the rows either side inside the pattern (a hit on row 0 takes its breath
// before it in the pattern that precedes it: see Breath).
void Accent(Pattern& p, const Harmony& h, int row, int volume = 48, int stab = kEcho) {
  if (stab == kCrash || stab == kSnare) {
    std::fprintf(stderr, "compose: the stab of an accent goes on a channel of its own\n");
    std::exit(1);
  }
  if (row > 0) Breath(p, row - 1);
  if (row + 1 < kRows) Breath(p, row + 1);
  const Chord& c = h.At(row);
  p.rows[row][kCrash] = Cell{};
  p.Play(row, kCrash, kHatSample, NoteNumber("G-2"), volume);
  Kick(p, row);
  Snare(p, row, 44);
  for (int r = row; r < row + 4 && r < kRows; ++r) p.rows[r][stab] = Cell{};
  p.Play(row, stab, kStabSample, c.root + 12, 48);
  for (int r = row + 1; r < row + 4 && r < kRows && &h.At(r) == &c; ++r) {
    p.Effect(r, stab, kArpeggio, c.Arp());
  }
}

// ---- the song ----

std::array<Pattern, kPatterns> Compose() {
  std::array<Pattern, kPatterns> pat{};
  for (int i = 0; i < kPatterns; ++i) {
    if (i != 18) Tempo(pat[i], 0, 180);
  }

  // Positions 1-2: the intro builds under the four picture bands (hits on rows 12 and 44):
  // a swelling pad and arpeggio, hats from row 16, the kick and bass from row 32, a roll.
  {
    Pattern& p = pat[8];
    const Harmony h{{kAm, kF}};
    Hold(p, kLead, "A-1", 0, 32, 24, 34);
    Hold(p, kLead, "F-1", 32, 64, 34, 40);
    Hold(p, kEcho, "E-2", 0, 32, 16, 24);
    Hold(p, kEcho, "C-2", 32, 64, 24, 30);
    Arps(p, h, 4, 20, 0, kRows, 1, kArp, 38);
    Drums(p, Beat::kBuild);
    Bass(p, h, Bassline::kEighths, 32, kRows);
    Fill(p, 56, 14, 44);
    Accent(p, h, 12, 30, kArp);
    Accent(p, h, 44, 40, kArp);
  }

  // Positions 3-8: the first full groove under the glass cubes; the lead enters with its
  // theme (A A' B C), echoed three rows later.
  struct Part {
    int pattern;
    Harmony harmony;
    const char* lead;
  };
  const Part groove[] = {
      {9,
       {{kAm, kF}},
       "0:E-3 8:A-3 12:G-3 16:E-3 24:D-3 28:E-3 | 32:C-3 40:A-2 44:C-3 48:F-3g 56:E-3 60:C-3"},
      {10,
       {{kC, kG}},
       "0:E-3 8:G-3 12:E-3 16:C-3 20:D-3 24:E-3 28:G-3 | 32:D-3g 40:B-2 44:D-3 48:G-2 56:A-2 "
       "60:B-2"},
      {22,
       {{kAm, kF}},
       "0:A-3 4:G-3 8:E-3 12:G-3 16:A-3 24:C-3 28:D-3 | 32:F-3 40:E-3 44:C-3 48:A-2g 56:C-3 "
       "60:D-3"},
      {0,
       {{kC, kG}},
       "0:E-3 8:G-3 12:A-3 16:G-3g 24:E-3 28:D-3 | 32:D-3 36:E-3 40:D-3 44:B-2 48:G-2g 56:A-2 "
       "60:B-2"},
      {11,
       {{kDm, kF}},
       "0:A-3 8:F-3 12:D-3 16:F-3 20:A-3 24:G-3 28:F-3 | 32:F-3 36:G-3 40:A-3 44:C-3 48:A-3g "
       "56:G-3 60:F-3"},
      {12,
       {{kF, kG}},
       "0:A-3 8:C-3 12:F-3 16:E-3 24:C-3 28:A-2 | 32:B-2 40:D-3 44:G-3 48:F-3 52:D-3 56:G-3 "
       "60:B-3g"},
  };
  for (const Part& part : groove) {
    Pattern& p = pat[part.pattern];
    Drums(p, Beat::kGroove);
    Bass(p, part.harmony, Bassline::kEighths);
    Arps(p, part.harmony, 4, 24);
    Line(p, kLead, part.lead, 32);
    Echo(p, 3, 12);
  }
  // The cubes' phases end on tests of the next row, which hold once the row before it has
  // begun: the hits go on rows 15 and 31 of position 5 and 31 and 55 of position 8.
  Accent(pat[9], groove[0].harmony, 0);
  Breath(pat[8], 63);
  Accent(pat[22], groove[2].harmony, 15);
  Accent(pat[22], groove[2].harmony, 31);
  Accent(pat[12], groove[5].harmony, 31);
  Accent(pat[12], groove[5].harmony, 55);
  Fill(pat[12], 60, 16, 32);
  Breath(pat[12], 63);

  // Positions 9-11 and 14: the logos; a new progression, a lower, legato lead with long
  // glides, the arpeggio an octave up and twice as fast.
  const Part logos[] = {
      {3, {{kDm, kBb}}, "0:D-3 8:F-3 16:A-3g 24:G-3g 28:F-3 | 32:F-3 40:A#2g 48:D-3 56:C-3g"},
      {2, {{kC, kAm}}, "0:E-3 8:G-3g 16:C-3 24:E-3 | 32:A-2 40:C-3g 48:E-3 56:A-3g"},
      {20, {{kDm, kBb}}, "0:D-3 8:F-3 16:A-3g 24:G-3 28:F-3 | 32:F-3 40:D-3 44:F-3 48:A#3g 56:A-3"},
      {13,
       {{kAm, kF}},
       "0:E-3 4:A-3 8:B-3 12:C-3 16:B-2 24:A-2 | 32:A-2 40:C-3 44:F-3 48:E-3 56:C-3g"},
  };
  for (const Part& part : logos) {
    Pattern& p = pat[part.pattern];
    Drums(p, Beat::kGroove);
    Bass(p, part.harmony, part.pattern == 13 ? Bassline::kPump : Bassline::kEighths);
    Arps(p, part.harmony, 2, 20, 0, kRows, 2);
    Line(p, kLead, part.lead, 36, -12);
    Echo(p, 4, 12);
  }
  Accent(pat[3], logos[0].harmony, 0, 48);
  Accent(pat[20], logos[2].harmony, 32);
  Accent(pat[13], logos[3].harmony, 0, 48);
  Accent(pat[13], logos[3].harmony, 48);

  // Position 12: the breakdown winds down while the tempo falls in steps of 16: the drums
  // thin out and stop, the lead glides down, the pad holds.
  {
    Pattern& p = pat[17];
    const Harmony h{{kF, kE}};
    Tempo(p, 16, 164);
    Tempo(p, 28, 148);
    Tempo(p, 40, 132);
    Tempo(p, 52, 116);
    Drums(p, Beat::kGroove, 0, 16);
    Drums(p, Beat::kHalf, 16, 40);
    Bass(p, h, Bassline::kEighths, 0, 16);
    Bass(p, h, Bassline::kLong, 16, kRows);
    Arps(p, h, 8, 22, 0, kRows, 1, kArp, 12);
    Line(p, kLead, "0:A-3 8:G-3 12:F-3 16:E-3g 28:D-3g 40:C-3g 52:B-2g", 36, -12, 0x03);
    Hold(p, kEcho, "C-2", 32, 48, 12, 24);
    Hold(p, kEcho, "B-1", 48, 64, 24, 16);
  }

  // Position 13: the crawl (tempo 100 down to 68) on a dark pad and a slow glide, then
  // the sudden climb back to 180 with a roll, the bass pumping and the arpeggio rising.
  {
    Pattern& p = pat[18];
    const Harmony h{{kDm, kDm, kDm, kE}};
    Tempo(p, 0, 100);
    Tempo(p, 16, 84);
    Tempo(p, 32, 68);
    Tempo(p, 48, 132);
    Tempo(p, 52, 148);
    Tempo(p, 56, 164);
    Tempo(p, 60, 180);
    for (int r : {0, 16, 32}) Kick(p, r);  // a slow heartbeat
    Bass(p, h, Bassline::kLong, 0, 48);
    Bass(p, h, Bassline::kPump, 48, kRows);
    Hold(p, kEcho, "D-2", 0, 48, 24, 8);
    Line(p, kLead, "0:F-2 16:E-2g 32:D-2g", 28, 0, 0x02, 48);
    Line(p, kLead, "48:E-2 52:G#2g 56:B-2g 60:E-3g", 30, 0, 0x0c);
    Arps(p, h, 16, 12, 0, 48);
    // A slow, quiet bell walking the chord over the crawl.
    const int bell[4] = {0, 3, 7, 12};
    for (int r = 0; r < 48; r += 4) {
      p.Play(r, kCrash, kStabSample, kDm.root + 12 + bell[(r / 4) % 4], 14 + (r % 16 == 0 ? 6 : 0));
    }
    Arps(p, h, 2, 14, 48, kRows, 1, kArp, 40);
    Hats(p, 48, kRows, 2, 28, 20);
    Fill(p, 48, 12, 40);
    for (int r = 48; r < kRows; r += 4) Kick(p, r);
    // The drums stop for the last beat, before the hit that starts the centre logo's fade.
    for (int r = 60; r < kRows; ++r) Breath(p, r);
  }

  // Positions 15-20: the peak under the scroller and the flight: four on the floor, the
  // bass in 16ths, a second, high arpeggio on channel 8 between the hits.
  const Part peak[] = {
      {1,
       {{kAm, kF}},
       "0:E-3 4:A-3 8:E-3 12:A-3 16:B-3 20:A-3 24:G-3 28:E-3 | 32:F-3 36:A-3 40:F-3 44:A-3 48:C-3g "
       "56:B-2 60:C-3"},
      {4,
       {{kC, kG}},
       "0:G-3 8:E-3 10:G-3 16:C-3g 24:D-3 28:E-3 31:G-3 | 36:F-3 40:D-3 42:B-2 48:D-3g 56:G-3 "
       "60:A-3"},
      {15,
       {{kF, kE}},
       "0:A-3 8:C-3 12:F-3 16:E-3 24:A-3 28:G-3 | 32:G#3 40:E-3 48:B-2 56:D-3 60:E-3g 62:G#3"},
  };
  for (const Part& part : peak) {
    Pattern& p = pat[part.pattern];
    Drums(p, Beat::kPeak);
    Bass(p, part.harmony, Bassline::kPump);
    Arps(p, part.harmony, 4, 22);
    Arps(p, part.harmony, 2, 10, 0, kRows, 2, kCrash);
    Line(p, kLead, part.lead, 34);
    Echo(p, 3, 10);
  }
  for (int row : {0, 10, 31, 42}) Accent(pat[4], peak[1].harmony, row);
  Breath(pat[1], 63);
  Breath(pat[4], 63);
  for (int row : {0, 24, 32, 40, 48, 56}) Accent(pat[15], peak[2].harmony, row);
  Breath(pat[15], 63);

  // Positions 21-22: the lighter ring of spheres: no backbeat, quick soft arpeggios, a
  // quiet lead with a long echo; a roll from row 60 of position 22.
  const Part light[] = {
      {21, {{kAm, kEm}}, "0:E-3 16:C-3 24:D-3g | 32:B-2 48:G-2 56:A-2g"},
      {5, {{kF, kG}}, "0:A-2 16:C-3 24:F-3g | 32:D-3 40:B-2 48:G-2"},
  };
  for (const Part& part : light) {
    Pattern& p = pat[part.pattern];
    Drums(p, Beat::kLight, 0, part.pattern == 5 ? 60 : kRows);
    Bass(p, part.harmony, Bassline::kRoots);
    Arps(p, part.harmony, 2, 18, 0, kRows, 2);
    Line(p, kLead, part.lead, 30, 0, 0x04);
    Echo(p, 6, 12);
    // In position 21 the pad waits for the crash of the ring's first row to ring out.
    Hold(p, kCrash, part.pattern == 21 ? "A-1" : "F-1", part.pattern == 21 ? 2 : 0, 32, 6, 16);
    Hold(p, kCrash, "G-1", 32, 64, 16, 8);
  }
  Accent(pat[21], light[0].harmony, 0, 48);
  Fill(pat[5], 60, 16, 32);
  Breath(pat[5], 63);

  // Positions 23-26: the finale. Position 23 hits every two rows (kick and snare in
  // turn, a chord stab on each); 24 and 25 the theme over the peak groove with a hit on
  // row 48; 26 hits on rows 0, 8, 16 and 24, the last chord ringing out to the end.
  {
    Pattern& p = pat[6];
    const Harmony h{{kAm, kF}};
    for (int r = 0; r < kRows; r += 2) {
      const int step = r % 16 / 2;  // 0 where a flash starts, 1-7 as it darkens
      if (r % 4 == 0) {
        Kick(p, r, 60 - 4 * step);
      } else {
        Snare(p, r, 36 - 2 * step);
      }
      p.Play(r, kEcho, kStabSample, h.At(r).root + 12, (r % 8 == 0 ? 36 : 28) - 2 * step);
      p.Effect(r + 1, kEcho, kArpeggio, h.At(r).Arp());
    }
    Hats(p, 0, kRows, 2, 26, 14);
    Bass(p, h, Bassline::kPump);
    Arps(p, h, 4, 22, 0, kRows, 2);
    Line(p, kLead, groove[0].lead, 36, 0);
    for (int row : {0, 16, 32, 48}) Accent(p, h, row, 48, kArp);
  }
  const Part finale[] = {
      {19, {{kC, kG}}, groove[1].lead},
      {14,
       {{kF, kE}},
       "0:A-3 8:G-3 12:F-3 16:C-3 24:F-3 28:A-3 | 32:G#3 40:B-3 44:G#3 48:E-3 56:D-3g 60:B-2"},
  };
  for (const Part& part : finale) {
    Pattern& p = pat[part.pattern];
    Drums(p, Beat::kPeak);
    Bass(p, part.harmony, Bassline::kPump);
    Arps(p, part.harmony, 4, 22);
    Arps(p, part.harmony, 2, 10, 0, kRows, 2, kCrash);
    Line(p, kLead, part.lead, 36, 0);
    Echo(p, 3, 10);
    Accent(p, part.harmony, 48);
  }
  Fill(pat[14], 56, 20, 48);
  {
    Pattern& p = pat[16];
    const Harmony h{{kAm}};
    for (int row : {0, 8, 16, 24}) {
      Accent(p, h, row, row == 24 ? 48 : 40);
      p.Play(row, kBass, kBassSample, BassRoot(kAm), 48);
      Snare(p, row, 40);
    }
    // The last chord on the looping lead sample, fading slowly over the song's last rows.
    Hold(p, kArp, "A-1", 24, kRows, 36, 10);
    Hold(p, kLead, "E-2", 24, kRows, 36, 10);
    Hold(p, kSnare, "C-3", 24, kRows, 28, 8);
    Hold(p, kEcho, "A-2", 28, kRows, 30, 8);
    Line(p, kLead, "0:A-2 8:C-3 16:B-2", 34, 0);
    p.Effect(kRows - 1, kKick, kTempo, 0);  // a set-speed 0, which changes nothing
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
  std::string error;
  if (!ReplaceFile(argv[1], bytes.data(), bytes.size(), error)) {
    std::fprintf(stderr, "compose: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
