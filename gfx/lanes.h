// Sixteen pixels (or columns) at once: GCC's and Clang's vector types compile to the
// machine's 16-byte registers, or to plain bytes where it has none. A comparison gives 0xFF
// in every lane where it holds and 0 elsewhere, a mask for blending.
#pragma once

#include <cstdint>
#include <cstring>

using Lanes = std::uint8_t __attribute__((vector_size(16)));

// Sixteen bytes from any address (no alignment needed).
inline Lanes LoadLanes(const std::uint8_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreLanes(std::uint8_t* p, Lanes v) {
  std::memcpy(p, &v, sizeof v);
}

// Every lane v (its low byte).
inline Lanes Splat(int v) {
  return Lanes{} + static_cast<std::uint8_t>(v);
}

// Whether any lane of a mask is set.
inline bool Any(Lanes mask) {
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The lanes of `mask` from `replacement`, the others from `v`.
inline Lanes Blend(Lanes v, Lanes replacement, Lanes mask) {
  return v ^ ((v ^ replacement) & mask);
}
