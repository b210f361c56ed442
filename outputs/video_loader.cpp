// Makes a video capture with the video file's module: intro-video.so beside the program (or
// where INTRO_VIDEO_MODULE says), loaded with FFmpeg's libraries the first time a run asks
// for a video, so that no other run maps them. A program that has the video file's code
// linked in (its tests) uses that instead.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "outputs/video_sink.h"

// The module's entry, also defined wherever the video file's code is linked in.
extern "C" __attribute__((weak)) void IntroVideoCapture(const std::string& path,
                                                        const platform::VideoSize& size,
                                                        const platform::VideoFormat& format,
                                                        int rate, platform::VideoCapture& capture);

namespace platform {
namespace {

using Entry = void (*)(const std::string&, const VideoSize&, const VideoFormat&, int,
                       VideoCapture&);

std::string ModulePath() {
  if (const char* named = std::getenv("INTRO_VIDEO_MODULE"); named && *named) return named;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  folder = folder.substr(0, folder.find_last_of('/') + 1);
  return (folder.empty() ? std::string("./") : folder) + "intro-video.so";
}

// The module's entry, or null with the reason in `error`.
Entry LoadModule(std::string& error) {
  static Entry entry = nullptr;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string path = ModulePath();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) entry = reinterpret_cast<Entry>(dlsym(module, "IntroVideoCapture"));
    if (!entry) {
      const char* why = dlerror();
      failure = "cannot load the video writer: " +
                (why ? std::string(why) : internal::Quoted(path) + " has no entry");
    }
  }
  error = failure;
  return entry;
}

}  // namespace

VideoCapture LoadVideoCapture(const std::string& path, const VideoSize& size,
                              const VideoFormat& format, int rate) {
  VideoCapture capture;
  std::string error;
  const Entry entry = IntroVideoCapture ? IntroVideoCapture : LoadModule(error);
  if (!entry) {
    capture.Error = "--video: " + error;
    capture.ExitCode = 1;
    return capture;
  }
  entry(path, size, format, rate, capture);
  return capture;
}

}  // namespace platform
