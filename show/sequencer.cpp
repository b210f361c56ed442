#include "show/sequencer.h"

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "scenes/scenes.h"

void RunShow() {
  BuildRowOffsets();
  RunPictureReveal();
  RunGlassCubes();
  RunLitLogos();
  RunScrollerFlight();
  // The first four scenes share ScreenBuffer; the last two start on a black screen.
  FreeBlock(ScreenBuffer, ScreenBufferRequest);
  FastFill(VideoMemory.Base(), 64000, 0);
  RunBallRing();
  RunRippleField();
}
