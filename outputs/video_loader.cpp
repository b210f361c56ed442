// Makes a video capture with the video file's module: intro-video.so beside the program (or
// where INTRO_VIDEO_MODULE says), loaded with FFmpeg's libraries the first time a run asks
// for a video, so that no other run maps them. A program that has the video file's code
// linked in (its tests) uses that instead.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos.h"
#include "machine/shared_library.h"
#include "outputs/video_sink.h"

// The module's entry, also defined wherever the video file's code is linked in.
extern "C" __attribute__((weak)) void IntroVideoCapture(const std::string& path,
                                                        const platform::VideoSize& size,
                                                        const platform::VideoFormat& format,
                                                        int rate, platform::VideoCapture& capture);
extern "C" __attribute__((weak)) void IntroVideoLibraryVersions(std::vector<std::string>& versions);

namespace platform {
namespace {

using Entry = void (*)(const std::string&, const VideoSize&, const VideoFormat&, int,
                       VideoCapture&);
using VersionsEntry = void (*)(std::vector<std::string>&);

// Where the module is: named by INTRO_VIDEO_MODULE, or beside the program, or where the
// install puts it (../libexec/intro from the program's folder). Never the current folder:
// a module found there would run whatever code a folder holds.
std::string ModulePath() {
  if (const char* named = std::getenv("INTRO_VIDEO_MODULE"); named && *named) return named;
  const std::vector<std::string> folders = ProgramFolders();
  for (const std::string& folder : folders) {
    const std::string path = folder + "/intro-video.so";
    if (access(path.c_str(), F_OK) == 0) return path;
  }
  return folders.empty() ? std::string("intro-video.so") : folders.front() + "/intro-video.so";
}

// The loaded module, or null with the reason in `error`; loaded once.
void* LoadModule(std::string& error) {
  static void* module = nullptr;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string path = ModulePath();
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = dlerror();
      failure = "cannot load the video writer: " + (why ? std::string(why) : Quoted(path));
    }
  }
  error = failure;
  return module;
}

// The module's entry `name`, or null with the reason in `error`.
void* ModuleEntry(const char* name, std::string& error) {
  void* module = LoadModule(error);
  if (!module) return nullptr;
  void* entry = dlsym(module, name);
  if (!entry) error = "cannot load the video writer: " + Quoted(ModulePath()) + " has no " + name;
  return entry;
}

}  // namespace

VideoCapture LoadVideoCapture(const std::string& path, const VideoSize& size,
                              const VideoFormat& format, int rate) {
  VideoCapture capture;
  std::string error;
  const Entry entry = IntroVideoCapture
                          ? IntroVideoCapture
                          : reinterpret_cast<Entry>(ModuleEntry("IntroVideoCapture", error));
  if (!entry) {
    capture.Error = "--video: " + error;
    capture.ExitCode = 1;
    return capture;
  }
  entry(path, size, format, rate, capture);
  return capture;
}

namespace {

// Each library the module is linked with, named by the version its file carries, without
// loading the module and FFmpeg: empty when the module is not there or any library's file
// does not say (the module is loaded then).
std::vector<std::string> VideoLibraryVersionsFromTheirFiles() {
  if (access(ModulePath().c_str(), F_OK) != 0) return {};
  std::vector<std::string> versions;
  std::string_view sonames = INTRO_VIDEO_LIBRARIES;
  while (!sonames.empty()) {
    const size_t end = std::min(sonames.find(' '), sonames.size());
    const std::string soname(sonames.substr(0, end));
    sonames.remove_prefix(std::min(end + 1, sonames.size()));
    const std::string version = SharedLibraryFileVersion(soname);
    if (version.empty()) return {};
    versions.push_back(soname.substr(0, soname.find(".so.")) + " " + version);
  }
  return versions;
}

}  // namespace

std::vector<std::string> VideoLibraryVersions() {
  std::vector<std::string> versions;
  if (!IntroVideoLibraryVersions) versions = VideoLibraryVersionsFromTheirFiles();
  if (!versions.empty()) return versions;
  std::string error;
  const VersionsEntry entry =
      IntroVideoLibraryVersions
          ? IntroVideoLibraryVersions
          : reinterpret_cast<VersionsEntry>(ModuleEntry("IntroVideoLibraryVersions", error));
  if (entry) {
    entry(versions);
  } else {
    versions.push_back("FFmpeg's libraries: not loaded (" + error + ")");
  }
  return versions;
}

}  // namespace platform
