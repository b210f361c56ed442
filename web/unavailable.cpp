// The outputs a page cannot have: it writes no files of the user's.
#include "outputs/outputs.h"

namespace platform {

namespace {
// Refuses each request for a file output through its ordinary result: a null sink, false, or a
// capture carrying an error, with a text saying why. The arguments are ignored, so no path is
// opened.
constexpr const char* NoVideo = "a web page writes no video files";
}  // namespace

std::unique_ptr<FrameSink> MakePngSink(const std::string&, std::string& error) {
  error = "a web page writes no PNG frames";
  return nullptr;
}

bool SaveFramePng(const std::string&, const std::uint8_t*, const std::uint8_t*,
                  std::string& error) {
  error = "a web page writes no PNG frames";
  return false;
}

bool ParseVideoSize(std::string_view, VideoSize&, std::string& error) {
  error = NoVideo;
  return false;
}

std::vector<std::string> VideoLibraryVersions() {
  return {};
}

bool ParseVideoRate(std::string_view, int&, std::string& error) {
  error = NoVideo;
  return false;
}

// With no error parameter here, the refusal travels in the returned capture itself, as a text and
// exit code 2.
VideoCapture MakeVideoCapture(const std::string&, const VideoSettings&) {
  VideoCapture capture;
  capture.Error = NoVideo;
  capture.ExitCode = 2;
  return capture;
}

}  // namespace platform
