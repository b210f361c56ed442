// Placeholder until the scene is built: keeps the scene's place in the music.
#include "scenes/scenes.h"
#include "show/position.h"

void RunLitLogos() {
  WaitUntil(Pos::NextOrder, 9);
  WaitUntil(Pos::NextOrder, 11, Pos::Row, 32);
  WaitUntil(Pos::NextOrder, 14);
  WaitUntil(Pos::Row, 48);
}
