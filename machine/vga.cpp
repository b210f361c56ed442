/*
 * Keeps the emulated card's state in globals: pixels go straight into VideoRam, palette levels
 * pass through ReadPort and WritePort. SetMode and ResetVga bring that state to a known start, and
 * SnapshotFrame hands memory and palette to the sinks. Nothing here keeps time: the retrace bits
 * change only when SetRetrace or ResetVga is called.
 */
#include "machine/vga.h"

#include <cstring>

#include "machine/hooks.h"

namespace platform {

std::uint8_t VideoRam[65536];

namespace {

constexpr std::uint16_t InputStatusPort = 0x3DA;
constexpr std::uint16_t DacReadIndexPort = 0x3C7;
constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
constexpr std::uint16_t DacDataPort = 0x3C9;

// Reading and writing have separate positions, so neither disturbs the other. Components stay 0 to
// 2 and the 8-bit indexes wrap from 255 to 0, which keeps index * 3 + component within 0 to 767.
struct Dac {
  std::uint8_t Levels[768];
  std::uint8_t WriteIndex, WriteComponent;
  std::uint8_t ReadIndex, ReadComponent;
};

Dac TheDac;
std::uint8_t Mode = 3;
bool Retrace = false;

// The first 16 colours and the grey ramp that the BIOS loads with mode 13h.
constexpr std::uint8_t DefaultColours[32][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}, {0, 0, 0},    {5, 5, 5},
    {8, 8, 8},    {11, 11, 11}, {14, 14, 14}, {17, 17, 17}, {20, 20, 20}, {24, 24, 24},
    {28, 28, 28}, {32, 32, 32}, {36, 36, 36}, {40, 40, 40}, {45, 45, 45}, {50, 50, 50},
    {56, 56, 56}, {63, 63, 63}};

}  // namespace

std::uint8_t ReadPort(std::uint16_t port) {
  switch (port) {
    case InputStatusPort:
      // Bit 3: vertical retrace; bit 0: display disabled, which holds during it too.
      return Retrace ? 0x09 : 0x00;
    case DacDataPort: {
      const std::uint8_t value = TheDac.Levels[TheDac.ReadIndex * 3 + TheDac.ReadComponent];
      // After 16 is written to 3C7h, three reads give Levels[48], [49] and [50], then ReadIndex is
      // 17.
      if (++TheDac.ReadComponent == 3) {
        TheDac.ReadComponent = 0;
        ++TheDac.ReadIndex;
      }
      return value;
    }
    default:
      return 0xFF;  // nothing answers
  }
}

void WritePort(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case DacWriteIndexPort:
      TheDac.WriteIndex = value;
      TheDac.WriteComponent = 0;
      break;
    case DacReadIndexPort:
      TheDac.ReadIndex = value;
      TheDac.ReadComponent = 0;
      break;
    case DacDataPort:
      TheDac.Levels[TheDac.WriteIndex * 3 + TheDac.WriteComponent] = value & 63;
      if (++TheDac.WriteComponent == 3) {
        TheDac.WriteComponent = 0;
        ++TheDac.WriteIndex;
      }
      break;
    default:
      break;
  }
}

void SetMode(std::uint8_t mode) {
  Mode = mode;
  std::memset(VideoRam, 0, sizeof VideoRam);
  std::memset(TheDac.Levels, 0, sizeof TheDac.Levels);
  // The table fills entries 0 to 31; the rest stay black from the clearing above.
  std::memcpy(TheDac.Levels, DefaultColours, sizeof DefaultColours);
  for (auto& sink : internal::Sinks()) sink->ModeSet(mode);
}

std::uint8_t CurrentMode() {
  return Mode;
}

const std::uint8_t* DacLevels() {
  return TheDac.Levels;
}

namespace internal {

// Unlike SetMode, this leaves the whole palette black and tells no sink.
void ResetVga() {
  TheDac = Dac{};
  Mode = 3;
  Retrace = false;
  std::memset(VideoRam, 0, sizeof VideoRam);
}

void SetRetrace(bool active) {
  Retrace = active;
}

void SnapshotFrame(std::uint64_t frame) {
  if (Mode != 0x13) return;
  // The sinks get the live arrays, which later drawing changes.
  for (auto& sink : Sinks()) sink->ShowFrame(frame, VideoRam, TheDac.Levels);
}

}  // namespace internal
}  // namespace platform
