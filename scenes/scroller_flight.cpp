// Placeholder until the scene is built: keeps the scene's place in the music.
#include "gfx/vga.h"
#include "scenes/scenes.h"
#include "show/position.h"

void RunScrollerFlight() {
  WaitUntil(Pos::NextOrder, 17);
  WaitUntil(Pos::Order, 20);
  do WaitRetrace();
  while (!Reached(Pos::Row, 62));
}
