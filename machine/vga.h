// The VGA card: 64 KB of video memory, the DAC behind its three ports, the input status
// port with the retrace bit, and the video mode.
#pragma once

#include <cstdint>

namespace platform {

// Video memory at segment A000h; mode 13h shows its first 64,000 bytes.
extern std::uint8_t VideoRam[65536];

std::uint8_t ReadPort(std::uint16_t port);
void WritePort(std::uint16_t port, std::uint8_t value);

// Mode 13h (320x200, 256 colours) or 3 (80x25 text). Like the BIOS call, it clears the
// screen and loads the mode's default colours.
void SetMode(std::uint8_t mode);
std::uint8_t CurrentMode();

// The DAC's 256 entries of red, green, blue (6-bit levels), for the frame sinks and tests.
const std::uint8_t* DacLevels();

}  // namespace platform
