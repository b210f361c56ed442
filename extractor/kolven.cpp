// KOLVEN: writes the show's module, carried in two halves, to KOLVEN.$$$ in the current
// directory. It prints nothing and always ends with exit code 0; a file it cannot write
// is simply left alone.
#include "extractor/module_writer.h"

extern const std::uint8_t ModuleFirstHalf[ModuleHalfSize];
extern const std::uint8_t ModuleSecondHalf[ModuleHalfSize];

int main() {
  WriteModuleFile(ModuleFileName, ModuleFirstHalf, ModuleSecondHalf);
  return 0;
}
