// Midpoint displacement: a square reads its four corners, sets its edge midpoints (those
// no neighbouring square set yet) to the mean of the two corners they join and its centre
// to the mean of all four, each plus a random displacement that scales with the square's
// size, and then fills its four quadrants the same way, top-left first.
#include "scenes/plasma.h"

#include "scenes/random.h"

std::int16_t Displace(std::int16_t Sum, std::int16_t Range, std::int16_t Divisor, std::int16_t Lo,
                      std::int16_t Hi) {
  const std::int32_t draw = Random(static_cast<std::uint16_t>(2 * Range));
  const std::int32_t v = (std::int32_t{Sum} + Range - draw) / Divisor;
  if (v > Hi) return Hi;
  if (v < Lo) return Lo;
  return static_cast<std::int16_t>(v);
}

namespace {

// The byte at column x, row y: offset Stride * y + x, wrapping at 64 KB.
std::uint8_t& At(Block64 field, std::uint16_t stride, std::uint16_t x, std::uint16_t y) {
  return field[std::uint32_t{stride} * y + x];
}

}  // namespace

void PlasmaFill(Block64 Field, std::uint16_t Stride, std::uint16_t X1, std::uint16_t Y1,
                std::uint16_t X2, std::uint16_t Y2, std::int16_t Lo, std::int16_t Hi) {
  const std::uint16_t width = X2 - X1, height = Y2 - Y1;
  if (width < 2 && height < 2) return;

  // All four corners are read before any point of this square is written.
  const std::int16_t tl = At(Field, Stride, X1, Y1);
  const std::int16_t bl = At(Field, Stride, X1, Y2);
  const std::int16_t tr = At(Field, Stride, X2, Y1);
  const std::int16_t br = At(Field, Stride, X2, Y2);

  const auto mx = static_cast<std::uint16_t>((std::uint32_t{X1} + X2) / 2);
  const auto my = static_cast<std::uint16_t>((std::uint32_t{Y1} + Y2) / 2);
  const auto range =
      static_cast<std::int16_t>(static_cast<std::uint16_t>((width + height) * 5) / 3);

  // An edge midpoint shared with a neighbouring square is computed once, by the first square
  // that reaches it; the centre always belongs to this square.
  auto edge = [&](std::uint16_t x, std::uint16_t y, std::int16_t sum) {
    std::uint8_t& point = At(Field, Stride, x, y);
    if (point == 0) point = static_cast<std::uint8_t>(Displace(sum, range, 2, Lo, Hi));
  };
  edge(mx, Y1, tl + tr);
  edge(X1, my, tl + bl);
  edge(X2, my, tr + br);
  edge(mx, Y2, bl + br);
  At(Field, Stride, mx, my) =
      static_cast<std::uint8_t>(Displace(tl + bl + tr + br, range, 4, Lo, Hi));

  PlasmaFill(Field, Stride, X1, Y1, mx, my, Lo, Hi);
  PlasmaFill(Field, Stride, mx, Y1, X2, my, Lo, Hi);
  PlasmaFill(Field, Stride, X1, my, mx, Y2, Lo, Hi);
  PlasmaFill(Field, Stride, mx, my, X2, Y2, Lo, Hi);
}
