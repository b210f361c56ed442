// Placeholder until the scene is built: keeps the scene's place in the music.
#include "gfx/vga.h"
#include "scenes/scenes.h"
#include "show/position.h"

void RunGlassCubes() {
  WaitUntil(Pos::Order, 3);
  while (!Reached(Pos::NextOrder, 8, Pos::NextRow, 56)) WaitRetrace();
}
