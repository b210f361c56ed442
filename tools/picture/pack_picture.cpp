// Turns assets/opening_picture.png into the embedded picture data (see picture_pack.h).
// Run by the build; a picture that does not fit the format stops the build.
//
//   picture_pack INPUT.png OUTPUT.bin
#include "file_io.h"
#include "picture_pack.h"

int main(int argc, char** argv) {
  return RunPngPacker(argc, argv, "picture_pack", PackPicture);
}
