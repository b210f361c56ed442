#include "show/sequencer.h"

#include "gfx/heap.h"
#include "gfx/screen.h"
#include "machine/machine.h"
#include "scenes/scenes.h"

void RunShow() {
  BuildRowOffsets();
  platform::MarkScene('A');
  RunPictureReveal();
  platform::MarkScene('B');
  RunGlassCubes();
  platform::MarkScene('C');
  RunLitLogos();
  platform::MarkScene('D');
  RunScrollerFlight();
  // The first four scenes share ScreenBuffer; the last two start on a black screen.
  FreeBlock(ScreenBuffer, ScreenBufferRequest);
  FastFill(VideoMemory.Base(), 64000, 0);
  platform::MarkScene('E');
  RunBallRing();
  platform::MarkScene('F');
  RunRippleField();
}
