#include "gfx/vga.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vga.h"
#include "tests/support/harness.h"

TEST(FastMove, MovesExactlyCountBytes) {
  for (std::uint16_t count : {0, 1, 2, 3, 4, 5, 7, 64000}) {
    std::vector<std::uint8_t> from(65536 + 8), to(65536 + 8, 0xEE);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 7 + 1);
    FastMove(from.data(), to.data(), count);
    for (size_t i = 0; i < to.size(); ++i) {
      ASSERT_EQ(to[i], i < count ? from[i] : 0xEE) << "count " << count << " byte " << i;
    }
  }
}
