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

// The address of `name` in a library OpenSharedLibrary loaded; null, with the loader's
// reason in `error`, when it has none.
void* SharedLibrarySymbol(void* library, const char* name, std::string& error);

}  // namespace platform
