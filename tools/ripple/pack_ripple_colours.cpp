// Turns assets/ripple_colours.png into the embedded RippleColours (see ripple_pack.h).
// Run by the build; a strip that does not fit the format stops the build.
//
//   ripple_pack INPUT.png OUTPUT.bin
#include "file_io.h"
#include "ripple_pack.h"

int main(int argc, char** argv) {
  return RunPngPacker(argc, argv, "ripple_pack", PackRippleColours);
}
