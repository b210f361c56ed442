#include "machine/shared_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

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

namespace {

// The loader's cache as glibc writes it ("glibc-ld.so.cache1.1"): a header, then entries
// whose names are offsets from the file's start.
struct CacheHeader {
  char Magic[17];
  char Version[3];
  uint32_t Entries;
  uint32_t StringsLength;
  uint8_t Flags;
  uint8_t Padding[3];
  uint32_t ExtensionOffset;
  uint32_t Unused[3];
};
struct CacheEntry {
  int32_t Flags;
  uint32_t Key;    // the soname
  uint32_t Value;  // its file
  uint32_t OsVersion;
  uint64_t Hwcap;  // non-zero: the file is for particular CPU features
};
static_assert(sizeof(CacheHeader) == 48 && sizeof(CacheEntry) == 24);
constexpr const char CacheMagic[] = "glibc-ld.so.cache1.1";

// The first bytes of an ELF file's header that say what it runs on: its class, byte order
// and machine.
std::optional<std::array<char, 4>> ElfKind(const char* path) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  unsigned char header[20];
  const bool read = pread(file, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  close(file);
  if (!read || std::memcmp(header,
                           "\x7f"
                           "ELF",
                           4) != 0)
    return std::nullopt;
  return std::array<char, 4>{static_cast<char>(header[4]), static_cast<char>(header[5]),
                             static_cast<char>(header[18]), static_cast<char>(header[19])};
}

// Whether the library at `path` is of the kind this program can load (the cache also
// lists, say, the 32-bit libraries of a multiarch system under the same names).
bool LoadableHere(const std::string& path) {
  static const std::optional<std::array<char, 4>> own = ElfKind("/proc/self/exe");
  const std::optional<std::array<char, 4>> kind = ElfKind(path.c_str());
  return own && kind && *own == *kind;
}

// Where the loader's cache says `soname` is: nullopt when the cache cannot be read or lists
// a file for particular CPU features under that name (which the loader may prefer); empty
// when it lists none.
std::optional<std::string> FromLoaderCache(const std::string& soname) {
  const int file = open("/etc/ld.so.cache", O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  struct stat status {};
  void* mapped = MAP_FAILED;
  if (fstat(file, &status) == 0 && status.st_size >= static_cast<off_t>(sizeof(CacheHeader))) {
    mapped = mmap(nullptr, status.st_size, PROT_READ, MAP_PRIVATE, file, 0);
  }
  close(file);
  if (mapped == MAP_FAILED) return std::nullopt;
  const size_t size = status.st_size;
  const char* bytes = static_cast<const char*>(mapped);
  CacheHeader header;
  std::memcpy(&header, bytes, sizeof header);
  // A string of the cache, or null when its offset leads outside the file or has no end.
  const auto text = [&](uint32_t offset) -> const char* {
    if (offset >= size || !std::memchr(bytes + offset, '\0', size - offset)) return nullptr;
    return bytes + offset;
  };
  std::optional<std::string> found;
  if (std::memcmp(header.Magic, CacheMagic, sizeof header.Magic + sizeof header.Version) == 0 &&
      header.Entries <= (size - sizeof header) / sizeof(CacheEntry)) {
    found = "";
    for (uint32_t i = 0; i < header.Entries; ++i) {
      CacheEntry entry;
      std::memcpy(&entry, bytes + sizeof header + i * sizeof entry, sizeof entry);
      const char* key = text(entry.Key);
      const char* value = text(entry.Value);
      if (!key || !value || soname != key || !LoadableHere(value)) continue;
      if (entry.Hwcap != 0) {
        found.reset();
        break;
      }
      if (found->empty()) *found = value;
    }
  }
  munmap(mapped, size);
  return found;
}

}  // namespace

std::string FindSharedLibrary(const std::string& soname) {
  if (const char* folder = std::getenv(LibraryFolderVariable); folder && *folder) {
    const std::string path = std::string(folder) + "/" + soname;
    return access(path.c_str(), F_OK) == 0 ? path : "";
  }
  if (const char* paths = std::getenv("LD_LIBRARY_PATH"); paths && *paths) {
    const std::string_view list = paths;
    if (list.find('$') != std::string_view::npos) return "";
    // The loader splits the list at colons and semicolons; an empty folder is the current one.
    size_t start = 0;
    while (start <= list.size()) {
      const size_t end = std::min(list.find_first_of(":;", start), list.size());
      const std::string folder(list.substr(start, end - start));
      const std::string path = (folder.empty() ? "." : folder) + "/" + soname;
      if (access(path.c_str(), F_OK) == 0 && LoadableHere(path)) return path;
      start = end + 1;
    }
  }
  return FromLoaderCache(soname).value_or("");
}

std::string SharedLibraryFileVersion(const std::string& soname) {
  const std::string path = FindSharedLibrary(soname);
  if (path.empty()) return "";
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return "";
  const std::string_view name =
      std::string_view(real).substr(std::string_view(real).rfind('/') + 1);
  const std::string prefix = soname + ".";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return "";
  const std::string_view version = name.substr(prefix.size());
  const bool numbers = version.find_first_not_of("0123456789.") == std::string_view::npos &&
                       version.front() != '.' && version.back() != '.' &&
                       version.find("..") == std::string_view::npos;
  return numbers ? soname.substr(soname.rfind(".so.") + 4) + "." + std::string(version) : "";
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
