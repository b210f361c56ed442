// The outputs a page cannot have: it writes no files of the user's.
#include "platform/outputs.h"

namespace platform {

std::unique_ptr<FrameSink> MakePngSink(const std::string&, std::string& error) {
  error = "a web page writes no PNG frames";
  return nullptr;
}

}  // namespace platform
