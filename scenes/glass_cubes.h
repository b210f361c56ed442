// Scene B: two cubes of tinted, refracting glass over the opening picture. A scan-line
// renderer records where the projected cube edges cross each row, sorts the crossings
// and draws the runs between them with the tint and displacement of the faces inside.
#pragma once

#include <array>
#include <cstdint>

#include "geom/rotation.h"

// The cube model as one embedded block: the 16 points, the 24 edges and the 12 face tints,
// in the layout of ObjectModel.
extern const std::array<std::uint8_t, 300> CubeModel;

inline constexpr auto& CubeEdges = ObjectModel.CubeEdges;
inline constexpr auto& FaceTint = ObjectModel.FaceTint;

// The faces the scan is inside of now, what each face adds to the source offset, and the
// running sums over the faces inside.
extern bool FaceInside[12];
extern std::uint16_t FaceShift[12];
extern std::uint8_t GlassTint;
extern std::uint16_t GlassShift;

// The arguments of TransformAndProject; the pivot stays at the origin.
extern Vec3 ObjectAngles, ObjectPivot, ObjectOffset;

struct EdgeCrossing {
  std::int16_t X;  // column, 0-319
  std::uint8_t FaceA, FaceB;
};

// Per row, the crossings of this frame (slot 1 is index 0) and how many there are; the Prev
// tables hold the previous frame's, sorted.
extern EdgeCrossing Crossings[200][16];
extern std::uint8_t CrossingCount[200];
extern EdgeCrossing PrevCrossings[200][16];
extern std::uint8_t PrevCrossingCount[200];
// True until the first glass frame of the run; that frame has nothing to erase.
extern bool FirstGlassFrame;

// The scene's frame counter t and the phase (1-8) of the frame being made; 0 before the
// first frame.
extern std::uint16_t GlassFrameCounter;
extern std::uint8_t GlassPhase;

// Draws Count pixels from VideoMemory offset Offset: the hue read at ScreenBuffer offset
// ((Offset + Shift) with bit 0 cleared) + i, at Shade. Offsets wrap at 16 bits.
void DrawGlassSpan(std::uint16_t Offset, std::uint16_t Count, std::uint16_t Shift,
                   std::uint8_t Shade);
// Draws Count pixels of the plain picture (shade 5, no displacement) from Offset.
void DrawPlainSpan(std::uint16_t Offset, std::uint16_t Count);
void ToggleFace(std::uint8_t Face);
// Take the face shifts from the previous projection of a cube, then project it anew.
void PrepareCubeA();
void PrepareCubeB();
// Fills Crossings and CrossingCount from the edges FirstEdge..LastEdge of ProjectedPoints.
void ScanGlassEdges(std::uint8_t FirstEdge, std::uint8_t LastEdge);
// One frame of glass from the current ProjectedPoints.
void DrawGlassObject(std::uint8_t FirstEdge, std::uint8_t LastEdge);
