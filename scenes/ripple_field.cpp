// Placeholder until the scene is built: keeps the scene's place in the music.
#include "gfx/vga.h"
#include "scenes/scenes.h"
#include "show/position.h"

void RunRippleField() {
  WaitUntil(Pos::Order, 24, Pos::Row, 48);
  WaitUntil(Pos::Order, 25, Pos::Row, 48);
  WaitUntil(Pos::Row, 24);
  for (int i = 0; i < 32; ++i) WaitRetrace();
}
