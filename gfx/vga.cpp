#include "gfx/vga.h"

#include <cstring>

#include "machine/machine.h"
#include "machine/vga.h"

const Block64 VideoMemory{platform::VideoRam};

std::uint8_t InPort(std::uint16_t port) {
  return platform::ReadPort(port);
}
void OutPort(std::uint16_t port, std::uint8_t value) {
  platform::WritePort(port, value);
}

namespace {

bool InRetrace() {
  return (InPort(InputStatusPort) & RetraceBit) != 0;
}

// The status port changes only when the machine's clock moves on, so a poll that sees
// no change lets the clock run to the next event instead of spinning.
void WaitWhileRetraceIs(bool state) {
  while (InRetrace() == state) platform::Idle();
}

// The DAC steps to the next entry after three data bytes, so one index write serves all 768.
void UploadPalette(const Palette& palette) {
  OutPort(DacWriteIndexPort, 0);
  for (std::uint8_t level : palette) OutPort(DacDataPort, level);
}

}  // namespace

void SetVideoMode(std::uint8_t mode) {
  platform::SetMode(mode);
}

// Called during a retrace, this returns at the end of that same one.
void WaitRetrace() {
  WaitWhileRetraceIs(false);
  WaitWhileRetraceIs(true);
}

// A retrace already under way is left to finish first, so the upload starts with a whole one ahead
// of it.
void SetPaletteSynced(const Palette& palette) {
  WaitWhileRetraceIs(true);
  WaitWhileRetraceIs(false);
  UploadPalette(palette);
}

void SetPalette(const Palette& palette) {
  UploadPalette(palette);
}

void GetPalette(Palette& palette) {
  OutPort(DacReadIndexPort, 0);
  for (std::uint8_t& level : palette) level = InPort(DacDataPort);
}

void BlackPalette() {
  for (int i = 0; i < 256; ++i) {
    OutPort(DacWriteIndexPort, static_cast<std::uint8_t>(i));
    OutPort(DacDataPort, 0);
    OutPort(DacDataPort, 0);
    OutPort(DacDataPort, 0);
  }
}

void FadeEntryFromOrange(std::uint8_t index) {
  // Red is twice green throughout: v = 31 gives (62, 31, 0) and v = 0 gives black.
  for (int v = 31; v >= 0; --v) {
    WaitRetrace();
    OutPort(DacWriteIndexPort, index);
    OutPort(DacDataPort, static_cast<std::uint8_t>(2 * v));
    OutPort(DacDataPort, static_cast<std::uint8_t>(v));
    OutPort(DacDataPort, 0);
  }
}

void FastMove(const void* source, void* dest, std::uint16_t count) {
  auto* from = static_cast<const std::uint8_t*>(source);
  auto* to = static_cast<std::uint8_t*>(dest);
  // Apart, the two areas get the same bytes from any copy; the library's takes many at once
  // (a whole frame is moved into video memory 70 times a second).
  const auto a = reinterpret_cast<std::uintptr_t>(from), b = reinterpret_cast<std::uintptr_t>(to);
  if (a + count <= b || b + count <= a) {
    std::memcpy(to, from, count);
    return;
  }
  // Each unit is read whole before it is written, like a string move of that width.
  for (unsigned i = 0; i < count / 4u; ++i, from += 4, to += 4) {
    std::uint32_t unit;
    std::memcpy(&unit, from, 4);
    std::memcpy(to, &unit, 4);
  }
  if (count & 2) {
    std::uint16_t unit;
    std::memcpy(&unit, from, 2);
    std::memcpy(to, &unit, 2);
    from += 2;
    to += 2;
  }
  if (count & 1) *to = *from;
}

void FastFill(void* dest, std::uint16_t count, std::uint8_t value) {
  auto* to = static_cast<std::uint8_t*>(dest);
  // The multiplication repeats the byte four times, 0x12 becoming 0x12121212, so the first two
  // bytes of unit also serve the 16-bit step.
  const std::uint32_t unit = value * 0x01010101u;
  for (unsigned i = 0; i < count / 4u; ++i, to += 4) std::memcpy(to, &unit, 4);
  if (count & 2) {
    std::memcpy(to, &unit, 2);
    to += 2;
  }
  if (count & 1) *to = value;
}
