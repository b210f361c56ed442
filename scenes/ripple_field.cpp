// Placeholder until the scene is built: keeps the scene's place in the music.
#include "gfx/vga.h"
#include "scenes/scenes.h"
#include "show/position.h"

namespace {
void Frames(int n) {
  for (int i = 0; i < n; ++i) WaitRetrace();
}
}  // namespace

void RunRippleField() {
  WaitUntil(Pos::Order, 24, Pos::Row, 48);
  WaitUntil(Pos::Order, 25, Pos::Row, 48);
  Frames(32 + 64);
  for (std::uint16_t row : {8, 16, 24}) {
    WaitUntil(Pos::Row, row);
    Frames(32);
  }
}
