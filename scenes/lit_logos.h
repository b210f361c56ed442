// Scene C: three one-colour logos lit as reliefs by a moving point light, over the opening
// picture at a low shade. The outline machinery is in logo_outline.h; this scene owns its
// arrays (heap blocks taken at its start) and does all the drawing.
#pragma once

#include <cstdint>

#include "gfx/block64.h"
#include "scenes/logo_outline.h"

// The three logos, 8000 bytes each, packed from assets/logos/ at build time.
extern const std::uint8_t BannerBitmap[8000];
extern const std::uint8_t SideBitmap[8000];
extern const std::uint8_t CentreBitmap[8000];

inline constexpr int LightPathLength = 213;
// Where the light (and its disc) goes in the descent: screen pixels.
extern const ScreenPoint LightPath[LightPathLength];
// The disc, row by row within its 32x32 cell.
extern const std::uint8_t DiscRowStart[32];
extern const std::uint8_t DiscRowLength[32];

inline constexpr std::uint32_t WorkFrameSize = 64000;
inline constexpr std::uint32_t SavedStripSize = 12800;  // rows 0-39
inline constexpr std::uint32_t EdgePosSize = EdgeCapacity * 4;
inline constexpr std::uint32_t EdgeNormalSize = EdgeCapacity * 4;
inline constexpr std::uint32_t EdgeLightDirSize = EdgeCapacity * 4;
inline constexpr std::uint32_t EdgeShadeSize = EdgeCapacity;
inline constexpr std::uint32_t InteriorPosSize = InteriorCapacity * 4;

extern Block64 WorkFrame;                  // a 320x200 frame; also holds a decoded bitmap
extern std::uint8_t* SavedStrip;           // rows 0-39 of the backdrop, during the banner slide
extern std::int16_t PrevDiscX, PrevDiscY;  // top-left corner of the disc last drawn

void RunLitLogos();

// The scene's seven working blocks from the heap (a missing one ends the program), and
// their release.
void TakeBlocks();
void ReleaseBlocks();
// One animation frame: the banner slide into the top strip (TopStrip true), or the lit
// outline straight to the screen with the light disc (TopStrip false).
void DrawLogoFrame(bool TopStrip);
void DrawInterior();
void RestoreDiscArea();
void DrawLightDisc();
// The 21-frame fade of a logo from a dark silhouette up to its lit outline.
void FadeInLogo();
void ShadeEdges(std::uint8_t Level, bool Lit);
void ShadeInterior(std::uint8_t Level);
