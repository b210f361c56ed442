// Placeholder until the scene is built: keeps the scene's place in the music.
#include "gfx/vga.h"
#include "scenes/scenes.h"
#include "show/position.h"

void RunBallRing() {
  WaitUntil(Pos::Order, 21);
  do WaitRetrace();
  while (!Reached(Pos::Order, 22, Pos::Row, 60));
}
