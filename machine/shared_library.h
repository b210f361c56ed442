// Shared libraries loaded when a part of the program that needs them is first used (the
// window's, the video file's), so that a run without that part never maps them.
#pragma once

#include <string>

namespace platform {

// The environment variable that names the one folder such libraries are loaded from, in
// place of the system's search path (for a library of one's own build, or none at all).
inline constexpr const char* LibraryFolderVariable = "INTRO_LIBRARY_DIR";

// Loads the library `soname` (as "libSDL2-2.0.so.0"); null, with the loader's reason in
// `error`, when it cannot be.
void* OpenSharedLibrary(const std::string& soname, std::string& error);

// The file the dynamic loader would open for `soname`, found without loading it, the way
// the loader looks: the one folder LibraryFolderVariable names; else LD_LIBRARY_PATH's
// folders, then the loader's cache (/etc/ld.so.cache). Empty when neither has it or when
// the search depends on more than these (a `$` in LD_LIBRARY_PATH, a cache entry for
// particular CPU features): a caller that must know then loads the library.
std::string FindSharedLibrary(const std::string& soname);

// The version that the file FindSharedLibrary finds carries in its real name, past the
// soname ("libavutil.so.57" is a link to "libavutil.so.57.28.100": "57.28.100"); empty when
// there is no such file or its name carries no version.
std::string SharedLibraryFileVersion(const std::string& soname);

// The address of `name` in a library OpenSharedLibrary loaded; null, with the loader's
// reason in `error`, when it has none.
void* SharedLibrarySymbol(void* library, const char* name, std::string& error);

}  // namespace platform
