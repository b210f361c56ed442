// A 64 KB block addressed by 16-bit offsets: any offset wraps inside the block, as a
// real-mode offset wraps inside its segment.
#pragma once

#include <concepts>
#include <cstdint>

class Block64 {
 public:
  constexpr Block64() = default;
  constexpr explicit Block64(std::uint8_t* base) : base_(base) {}

  template <std::integral Offset>
  std::uint8_t& operator[](Offset offset) const {
    return base_[static_cast<std::uint16_t>(offset)];
  }
  // The address of the byte at `offset`, for block moves and fills.
  template <std::integral Offset>
  std::uint8_t* At(Offset offset) const {
    return base_ + static_cast<std::uint16_t>(offset);
  }
  constexpr std::uint8_t* Base() const { return base_; }
  constexpr explicit operator bool() const { return base_ != nullptr; }

 private:
  std::uint8_t* base_ = nullptr;
};
