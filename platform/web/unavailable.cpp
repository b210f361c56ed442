// The outputs a page cannot have: it writes no files of the user's.
#include <cstdio>

#include "platform/outputs.h"

namespace platform {

std::unique_ptr<FrameSink> MakePngSink(const std::string&) {
  std::fputs("intro: a web page writes no PNG frames\n", stderr);
  return nullptr;
}

}  // namespace platform
