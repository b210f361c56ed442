// Scene A: the opening picture, revealed on a black screen in four bands on the music.
// It leaves the picture's hue map in ScreenBuffer and the 16 x 16 ColourRamps layout
// (entry 16 h + s is hue h at shade s) in WorkPalette for the scenes that follow.
#pragma once

#include <cstdint>

// Full-brightness colour of each of the 16 hues: red, green, blue, 6-bit levels.
extern const std::uint8_t PictureBaseColours[48];
// 160x100 hues at 4 bits, 80 bytes a row, top row first, left pixel in the high half.
extern const std::uint8_t OpeningPicture[8000];
// The shade of each of the 81 steps of a band's fade.
extern const std::uint8_t RevealShades[81];

// Puts the base colours at entries 0-15 of WorkPalette, then moves each to 16 h + 15.
void PlaceBaseColours();
// Fills shades 0-14 of every hue from its base colour at shade 15.
void BuildColourRamps();

// Fills the 2x2 block at `offset` of VideoMemory with `first` or `second`, one draw of
// Random(10) per pixel.
void DitherBlock(std::uint16_t offset, std::uint8_t first, std::uint8_t second);
// Enlarges OpeningPicture into VideoMemory, each pixel mixed with the one after it.
void DecodePicture();
// After the next retrace, shows `count` bytes of ScreenBuffer's hues from `offset` at `shade`.
void RevealBand(std::uint16_t offset, std::uint16_t count, std::uint8_t shade);
