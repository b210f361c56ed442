// The size a module file must have, read from its own header, as the music player (libxmp)
// reads it: the 31-sample layout when the tag at offset 1080 is one libxmp's Protracker or
// Startrekker loader takes (M.K., 8CHN, 1CHN to 9CHN, 01CH to 32CH, FLT8 and the others),
// the old 15-sample layout of 4 channels otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::size_t ModuleHeaderBytes = 1084;    // 31 samples, tag included
inline constexpr std::size_t OldModuleHeaderBytes = 600;  // 15 samples, no tag

// How many bytes the module whose file starts with `bytes` needs: its header, the stored
// patterns (64 rows of 4 bytes a channel each; one more than the highest order table entry,
// where the Protracker tags count the entries up to the first one above 127 and FLT8 counts
// each entry halved) and the data of every sample. Reads only the header. A file too short
// to hold the tag is read in the 15-sample layout, as one with any other tag; one too short
// for its layout's header needs at least that header.
std::uint64_t ModuleBytesNeeded(const std::uint8_t* bytes, std::size_t size);

// Whether the file is as long as its header says.
inline bool ModuleIsComplete(const std::uint8_t* bytes, std::size_t size) {
  return size >= ModuleBytesNeeded(bytes, size);
}

}  // namespace platform
