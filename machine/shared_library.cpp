#include "machine/shared_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform {

void* OpenSharedLibrary(const std::string& soname, std::string& error) {
  std::string path = soname;
  if (const char* folder = std::getenv(LibraryFolderVariable); folder && *folder) {
    path = std::string(folder) + "/" + soname;
  }
  dlerror();
  // Local: its names stay out of the program's, so that nothing else binds to them; lazy:
  // only the functions called are looked up, which saves milliseconds at the window's start.
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    error = reason ? reason : path + ": cannot be loaded";
  }
  return library;
}

void* SharedLibrarySymbol(void* library, const char* name, std::string& error) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (!symbol) {
    const char* reason = dlerror();
    error = reason ? reason : std::string(name) + ": not found";
  }
  return symbol;
}

}  // namespace platform
