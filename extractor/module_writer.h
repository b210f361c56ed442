// KOLVEN's one job, callable in-process: writing the module, given as its two halves, to
// a file. KOLVEN's main calls it with the halves it carries; a host without child programs
// (the web page) calls it with the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t ModuleHalfSize = 37416;
inline constexpr const char* ModuleFileName = "KOLVEN.$$$";

// Writes `first` and then `second` (ModuleHalfSize bytes each) to `name`, created or
// emptied. Reports nothing: a file that cannot be created is left alone, and a full disk
// leaves it short. A symbolic link is never written through (it counts as a file that
// cannot be created), an existing file without any write permission bit stays as it is
// even for root, and so does anything that is not a regular file with this one name (a
// FIFO, a device, a hard link to a file elsewhere).
void WriteModuleFile(const char* name, const std::uint8_t* first, const std::uint8_t* second);
