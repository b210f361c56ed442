// The flight over a fractal landscape: a 256 x 256 height map that wraps at its edges,
// drawn front to back as a fan of vertical bars into a frame that persists between frames.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/block64.h"
#include "gfx/vga.h"

// 256 rows of 256 heights (1-175 after InitTerrain); offset 256 row + column.
extern Block64 HeightMap;
inline constexpr std::uint32_t HeightMapRequest = 65535;
// A 320x200 frame in the layout of VideoMemory; the bars may also write row 200.
extern Block64 TerrainFrame;
inline constexpr std::uint32_t TerrainFrameRequest = 65535;
// The scene's copy of the scroller screen while the terrain is shown (64,000 bytes);
// DrawTerrain fills it on the first frame of every flight stretch.
extern Block64 SavedScreen;
inline constexpr std::uint32_t SavedScreenRequest = 64000;

extern Palette TerrainPalette;
// Entry i = 256 sin(2 pi i / 256), rounded; entry (i + 64) mod 256 is the cosine.
extern std::array<std::int16_t, 256> TerrainSine;
// The topmost row drawn in each screen column this frame (200: none) and the last frame.
extern std::array<std::uint8_t, 320> ColumnTop;
extern std::array<std::uint8_t, 320> PrevColumnTop;

// The camera: map column and row, heading (low 8 bits: 256 units a turn), the turn rate
// added to the heading every frame (-6 to 6) and the roll (-5.0 to 5.0 in steps of 0.5).
extern std::uint8_t CamX, CamY;
extern std::uint16_t Heading;
extern std::int16_t TurnRate;
extern float Bank;

// Sets the camera, builds HeightMap from the plasma, allocates TerrainFrame, builds
// TerrainPalette and TerrainSine.
void InitTerrain();
// Renders one frame from (X, Y) looking along Dir into TerrainFrame and shows it. On a first
// frame it also keeps the screen shown so far in SavedScreen, switches the DAC to
// TerrainPalette and clears FirstFrame.
void DrawTerrain(std::uint8_t X, std::uint8_t Y, std::uint8_t Dir, bool& FirstFrame);
// One frame of flight: the frame of the current camera, then the steering and the move.
void FlyStep(bool TurnLeft, bool TurnRight, bool Forward, bool Backward, bool FirstFrame);
