#include "outputs/sharp_scaler.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint32_t Black = 0xFF000000u;
// Room after a row scaled across for the stores that run past its last run (see Runs).
constexpr int RowSlack = 8;

// Mixes colours by shares in 256ths that sum to 256, red and blue in one product, rounding
// to nearest.
inline std::uint32_t Mix(const std::uint32_t* const* colours, const std::uint16_t* weights,
                         int count) {
  std::uint32_t redBlue = 0x00800080u, green = 0x00008000u;
  for (int t = 0; t < count; ++t) {
    redBlue += (*colours[t] & 0x00FF00FFu) * weights[t];
    green += (*colours[t] & 0x0000FF00u) * weights[t];
  }
  return Black | ((redBlue >> 8) & 0x00FF00FFu) | ((green >> 8) & 0x0000FF00u);
}

inline std::uint32_t Mix2(std::uint32_t a, std::uint32_t b, std::uint32_t weightA) {
  const std::uint32_t weightB = 256 - weightA;
  const std::uint32_t redBlue =
      ((a & 0x00FF00FFu) * weightA + (b & 0x00FF00FFu) * weightB + 0x00800080u) >> 8;
  const std::uint32_t green =
      ((a & 0x0000FF00u) * weightA + (b & 0x0000FF00u) * weightB + 0x00008000u) >> 8;
  return Black | (redBlue & 0x00FF00FFu) | (green & 0x0000FF00u);
}

// Four pixels at a time, in 16-bit lanes: the vector extensions of GCC and Clang, which
// every target has (as SSE2 on x86-64).
using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
using Lanes8 = std::uint16_t __attribute__((vector_size(16)));

// A row of Mix2: `width` pixels of `a` with as many of `b`, the same share for all.
void MixRows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t weightA,
             std::uint32_t* out, int width) {
  const Lanes8 shareA = Lanes8{} + static_cast<std::uint16_t>(weightA);
  const Lanes8 shareB = Lanes8{} + static_cast<std::uint16_t>(256 - weightA);
  const Lanes8 half = Lanes8{} + 128;
  const Pixels4 low = Pixels4{} + 0x00FF00FFu;
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    Pixels4 pa, pb;
    std::memcpy(&pa, a + x, sizeof pa);
    std::memcpy(&pb, b + x, sizeof pb);
    // Blue and red in the low bytes of their lanes, then green and alpha.
    const Lanes8 redBlue = (reinterpret_cast<Lanes8>(pa & low) * shareA +
                            reinterpret_cast<Lanes8>(pb & low) * shareB + half) >>
                           8;
    const Lanes8 green = (reinterpret_cast<Lanes8>((pa >> 8) & low) * shareA +
                          reinterpret_cast<Lanes8>((pb >> 8) & low) * shareB + half) &
                         0xFF00;
    const Pixels4 mixed =
        reinterpret_cast<Pixels4>(redBlue) | reinterpret_cast<Pixels4>(green) | Black;
    std::memcpy(out + x, &mixed, sizeof mixed);
  }
  for (; x < width; ++x) out[x] = Mix2(a[x], b[x], weightA);
}

// Source pixels [from, to) of a row scaled across as runs (see Axis), from `out` on: each
// source pixel's run is stored four pixels at a time, `Stores` times (0: as many as the run
// needs), and the row has room for the excess; the pixel on an edge is always written and
// kept only when there is an edge.
template <int Stores, bool Edges>
void Runs(const std::uint8_t* row, const std::uint32_t* colours, const std::uint16_t* pure,
          const std::uint16_t* edge, int from, int to, std::uint32_t* out) {
  for (int s = from; s < to; ++s) {
    const std::uint32_t colour = colours[row[s]];
    const Pixels4 four = Pixels4{} + colour;
    if constexpr (Stores > 0) {
      for (int k = 0; k < Stores; ++k) std::memcpy(out + 4 * k, &four, sizeof four);
    } else {
      for (int n = 0; n < pure[s]; n += 4) std::memcpy(out + n, &four, sizeof four);
    }
    out += pure[s];
    if constexpr (Edges) {
      *out = Mix2(colour, colours[row[std::min(s + 1, 319)]], edge[s]);
      out += edge[s] != 0;
    }
  }
}

}  // namespace

SharpScaler::Axis SharpScaler::MakeAxis(int source, int size) {
  // Output coordinate i covers [i*source, (i+1)*source) and source coordinate s covers
  // [s*size, (s+1)*size), both in 1/size-ths of a source pixel. The shares are differences
  // of rounded running totals, so each output pixel's sum to exactly 256.
  Axis axis;
  axis.First.resize(size);
  axis.Count.resize(size);
  axis.Start.resize(size);
  for (int i = 0; i < size; ++i) {
    const std::int64_t low = std::int64_t{i} * source, high = low + source;
    auto share = [&](std::int64_t at) {
      return static_cast<int>((256 * (at - low) + source / 2) / source);
    };
    int first = static_cast<int>(low / size);
    const int last = static_cast<int>((high - 1) / size);
    std::vector<std::uint16_t> weights;
    for (int s = first; s <= last; ++s) {
      const std::int64_t from = std::max(low, std::int64_t{s} * size);
      const std::int64_t to = std::min(high, std::int64_t{s + 1} * size);
      weights.push_back(static_cast<std::uint16_t>(share(to) - share(from)));
    }
    // A sliver too thin to count in 256ths is left out.
    std::size_t begin = 0, end = weights.size();
    while (weights[begin] == 0) ++begin;
    while (weights[end - 1] == 0) --end;
    axis.First[i] = first + static_cast<int>(begin);
    axis.Count[i] = static_cast<int>(end - begin);
    axis.Start[i] = static_cast<int>(axis.Weights.size());
    axis.Weights.insert(axis.Weights.end(), weights.begin() + begin, weights.begin() + end);
  }
  if (size >= source) {
    axis.Pure.assign(source, 0);
    axis.Edge.assign(source, 0);
    for (int i = 0; i < size; ++i) {
      if (axis.Count[i] == 1) {
        ++axis.Pure[axis.First[i]];
      } else {
        axis.Edge[axis.First[i]] = axis.Weights[axis.Start[i]];
        axis.Edges = true;
      }
    }
    axis.At.assign(source + 1, 0);
    for (int i = 0; i < source; ++i)
      axis.At[i + 1] = axis.At[i] + axis.Pure[i] + (axis.Edge[i] != 0);
    const int longest = *std::max_element(axis.Pure.begin(), axis.Pure.end());
    axis.Stores = longest <= 8 ? (longest + 3) / 4 : 0;
  }
  return axis;
}

void SharpScaler::Configure(int width, int height, FrameRect picture) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  picture_ = picture;
  const int left = std::clamp(picture.X, 0, width_);
  const int top = std::clamp(picture.Y, 0, height_);
  const int right = std::clamp(picture.X + std::max(picture.Width, 0), 0, width_);
  const int bottom = std::clamp(picture.Y + std::max(picture.Height, 0), 0, height_);
  visible_ = {left, top, right - left, bottom - top};
  if (visible_.Width <= 0 || visible_.Height <= 0) {
    visible_ = {0, 0, 0, 0};
    columns_ = rows_ = Axis{};
    across_.clear();
    return;
  }
  columns_ = MakeAxis(320, picture.Width);
  rows_ = MakeAxis(200, picture.Height);
  across_.assign(std::size_t{rows_.Pure.empty() ? 200u : 2u} * (picture.Width + RowSlack), Black);
}

void SharpScaler::ScaleRow(const std::uint8_t* row, const std::uint32_t* colours, int from, int to,
                           std::uint32_t* out) const {
  if (!columns_.Pure.empty()) {
    const std::uint16_t* pure = columns_.Pure.data();
    const std::uint16_t* edge = columns_.Edge.data();
    const int stores = columns_.Stores;
    const bool edges = columns_.Edges;
    out += columns_.At[from];
    if (stores == 1) {
      edges ? Runs<1, true>(row, colours, pure, edge, from, to, out)
            : Runs<1, false>(row, colours, pure, edge, from, to, out);
    } else if (stores == 2) {
      edges ? Runs<2, true>(row, colours, pure, edge, from, to, out)
            : Runs<2, false>(row, colours, pure, edge, from, to, out);
    } else {
      edges ? Runs<0, true>(row, colours, pure, edge, from, to, out)
            : Runs<0, false>(row, colours, pure, edge, from, to, out);
    }
    return;
  }
  const std::int32_t* first = columns_.First.data();
  const std::int32_t* count = columns_.Count.data();
  const std::int32_t* start = columns_.Start.data();
  const std::uint16_t* weights = columns_.Weights.data();
  for (int x = 0; x < picture_.Width; ++x) {
    const std::uint8_t* source = row + first[x];
    switch (count[x]) {
      case 1:
        out[x] = colours[source[0]];
        break;
      case 2:
        out[x] = Mix2(colours[source[0]], colours[source[1]], weights[start[x]]);
        break;
      default: {
        const std::uint32_t* mixed[320];
        for (int t = 0; t < count[x]; ++t) mixed[t] = &colours[source[t]];
        out[x] = Mix(mixed, weights + start[x], count[x]);
        break;
      }
    }
  }
}

void SharpScaler::Scale(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out,
                        int pitch) const {
  const int top = visible_.Y, bottom = visible_.Y + visible_.Height;
  const int left = visible_.X, right = visible_.X + visible_.Width;
  for (int y = 0; y < height_; ++y) {
    if (y >= top && y < bottom) {
      std::fill_n(out + static_cast<std::size_t>(pitch) * y, left, Black);
      std::fill_n(out + static_cast<std::size_t>(pitch) * y + right, width_ - right, Black);
    } else {
      std::fill_n(out + static_cast<std::size_t>(pitch) * y, width_, Black);
    }
  }
  RowSpans all;
  all.fill({0, 320});
  Draw(pixels, dac, out, pitch, all);
}

FrameRect SharpScaler::ScaleChanged(const std::uint8_t* pixels, const std::uint8_t* dac,
                                    std::uint32_t* out, int pitch, const RowSpans& changed) const {
  RowSpans spans;
  for (int y = 0; y < 200; ++y) {
    spans[y] = {static_cast<std::int16_t>(std::max<int>(changed[y].From, 0)),
                static_cast<std::int16_t>(std::min<int>(changed[y].To, 320))};
  }
  return Draw(pixels, dac, out, pitch, spans);
}

FrameRect SharpScaler::Draw(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint32_t* out,
                            int pitch, const RowSpans& changed) const {
  if (visible_.Width == 0) return {0, 0, 0, 0};
  const int visibleFrom = visible_.X - picture_.X, visibleTo = visibleFrom + visible_.Width;
  const int rowFrom = visible_.Y - picture_.Y, rowTo = rowFrom + visible_.Height;
  const bool runs = !columns_.Pure.empty();

  // Each output row's columns to draw again: those that show the changed source columns
  // of its source rows. With runs that is from the run of the column before a span (whose
  // edge pixel has some of the span's first) to the end of the span's last column's run;
  // otherwise the whole row. Each source row is then scaled across as far as the output
  // rows that read it need.
  spans_.assign(static_cast<std::size_t>(picture_.Height), {0, 0});
  needed_.fill({320, 0});
  int firstRow = 200, lastRow = -1;
  int left = visibleTo, right = visibleFrom, top = rowTo, bottom = rowFrom;
  for (int i = rowFrom; i < rowTo; ++i) {
    int from = 320, to = 0;
    for (int t = 0; t < rows_.Count[i]; ++t) {
      const Span span = changed[rows_.First[i] + t];
      if (span.From >= span.To) continue;
      from = std::min<int>(from, span.From);
      to = std::max<int>(to, span.To);
    }
    if (from >= to) continue;
    const int source = runs ? std::max(from - 1, 0) : 0, sourceTo = runs ? to : 320;
    const int columnFrom = std::max(runs ? columns_.At[source] : 0, visibleFrom);
    const int columnTo = std::min(runs ? columns_.At[sourceTo] : picture_.Width, visibleTo);
    if (columnFrom >= columnTo) continue;
    spans_[i] = {columnFrom, columnTo};
    for (int t = 0; t < rows_.Count[i]; ++t) {
      Span& need = needed_[rows_.First[i] + t];
      need.From = static_cast<std::int16_t>(std::min<int>(need.From, source));
      need.To = static_cast<std::int16_t>(std::max<int>(need.To, sourceTo));
    }
    firstRow = std::min(firstRow, rows_.First[i]);
    lastRow = std::max(lastRow, rows_.First[i] + rows_.Count[i] - 1);
    left = std::min(left, columnFrom);
    right = std::max(right, columnTo);
    top = std::min(top, i);
    bottom = i + 1;
  }
  if (lastRow < 0) return {0, 0, 0, 0};

  std::uint32_t colours[256];
  PaletteColours(dac, colours);

  // Across first, once per source row that shows; then down, where a row inside one
  // source row is a copy and a row on an edge mixes its source rows. An output row is
  // drawn as soon as its last source row is ready; when it mixes at most two, the rows
  // scaled across take turns in two slots that stay in the cache.
  const bool twoSlots = !rows_.Pure.empty();
  const std::size_t stride = static_cast<std::size_t>(picture_.Width) + RowSlack;
  auto scaled = [&](int r) -> std::uint32_t* {
    return across_.data() + stride * static_cast<std::size_t>(twoSlots ? r & 1 : r);
  };
  int i = top;
  for (int r = firstRow; r <= lastRow; ++r) {
    if (needed_[r].From < needed_[r].To) {
      ScaleRow(pixels + 320 * r, colours, needed_[r].From, needed_[r].To, scaled(r));
    }
    for (; i < bottom && rows_.First[i] + rows_.Count[i] - 1 <= r; ++i) {
      const int from = spans_[i].first, width = spans_[i].second - from;
      if (width <= 0) continue;
      std::uint32_t* target =
          out + static_cast<std::size_t>(pitch) * (picture_.Y + i) + picture_.X + from;
      const int first = rows_.First[i], count = rows_.Count[i];
      const std::uint16_t* weights = rows_.Weights.data() + rows_.Start[i];
      if (count == 1) {
        std::memcpy(target, scaled(first) + from, sizeof(std::uint32_t) * width);
      } else if (count == 2) {
        MixRows(scaled(first) + from, scaled(first + 1) + from, weights[0], target, width);
      } else {
        const std::uint32_t* mixed[200];
        for (int x = 0; x < width; ++x) {
          for (int t = 0; t < count; ++t) mixed[t] = scaled(first + t) + from + x;
          target[x] = Mix(mixed, weights, count);
        }
      }
    }
  }
  return {picture_.X + left, picture_.Y + top, right - left, bottom - top};
}

}  // namespace platform
