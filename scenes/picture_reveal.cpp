// Placeholder until the scene is built: keeps the scene's place in the music.
#include "gfx/heap.h"
#include "gfx/screen.h"
#include "scenes/scenes.h"
#include "show/position.h"

void RunPictureReveal() {
  ScreenBuffer = GetBlock(ScreenBufferRequest);
  SetVideoMode(GraphicsMode);
  WaitUntil(Pos::Order, 1);
  WaitUntil(Pos::Row, 12);
  WaitUntil(Pos::Row, 44);
  WaitUntil(Pos::Order, 2);
  WaitUntil(Pos::Row, 12);
  WaitUntil(Pos::Row, 44);
}
