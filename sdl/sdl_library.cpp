/*
 * Fills a table of SDL2 function pointers from the shared library at run time. LoadSdl,
 * SdlLoadError and Sdl read one shared result, so whichever is called first does the loading.
 */
#include "sdl/sdl_library.h"

#include "machine/shared_library.h"

namespace platform {

namespace {

struct Loaded {
  SdlLibrary Functions;
  bool Complete = false;
  std::string Error;
};

Loaded Load() {
  Loaded loaded;
  void* library = OpenSharedLibrary(SdlLibraryName, loaded.Error);
  if (!library) return loaded;
  bool found = true;
// Once a symbol is missing, the remaining look-ups are skipped, so Error keeps the reason for the
// first one.
#define INTRO_SDL_LOOK_UP(name)                                                \
  if (found) {                                                                 \
    loaded.Functions.name = reinterpret_cast<decltype(loaded.Functions.name)>( \
        SharedLibrarySymbol(library, "SDL_" #name, loaded.Error));             \
    found = loaded.Functions.name != nullptr;                                  \
  }
  INTRO_SDL_FUNCTIONS(INTRO_SDL_LOOK_UP)
#undef INTRO_SDL_LOOK_UP
  loaded.Complete = found;
  return loaded;
}

const Loaded& TheLibrary() {
  // A failed load is kept too and not tried again.
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

const SdlLibrary* LoadSdl() {
  return TheLibrary().Complete ? &TheLibrary().Functions : nullptr;
}

const std::string& SdlLoadError() {
  return TheLibrary().Error;
}

const SdlLibrary& Sdl() {
  return TheLibrary().Functions;
}

}  // namespace platform
