#include "gif.h"

#include <unordered_map>

namespace {

constexpr int MinimumCodeSize = 8;
constexpr int ClearCode = 1 << MinimumCodeSize;
constexpr int EndCode = ClearCode + 1;
constexpr int LargestCode = 4095;

// Packs codes of varying width, least significant bit first.
class CodeWriter {
 public:
  void Put(int code, int width) {
    bits_ |= static_cast<std::uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  std::vector<std::uint8_t> Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<std::uint8_t>(bits_));
    count_ = 0;
    bits_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

void PutWord(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

std::vector<std::uint8_t> GifLzw(const std::vector<std::uint8_t>& pixels) {
  CodeWriter writer;
  // The table: a string known by its code is extended by one index to the code of the
  // longer string, keyed by code * 256 + index.
  std::unordered_map<std::uint32_t, int> table;
  int width = MinimumCodeSize + 1;
  int next = EndCode + 1;
  writer.Put(ClearCode, width);
  if (!pixels.empty()) {
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
      const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | pixels[i];
      if (const auto found = table.find(key); found != table.end()) {
        prefix = found->second;
        continue;
      }
      writer.Put(prefix, width);
      if (next < LargestCode) {
        // The decoder learns this code one code later, so the width grows once the code
        // just given no longer fits the width of the codes read so far.
        table.emplace(key, next);
        if (next == 1 << width) ++width;
        ++next;
      } else {
        // The table is full: start again.
        writer.Put(ClearCode, width);
        table.clear();
        width = MinimumCodeSize + 1;
        next = EndCode + 1;
      }
      prefix = pixels[i];
    }
    writer.Put(prefix, width);
  }
  writer.Put(EndCode, width);
  const std::vector<std::uint8_t> codes = writer.Finish();
  std::vector<std::uint8_t> out = {MinimumCodeSize};
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t length = std::min<std::size_t>(255, codes.size() - at);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
               codes.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  out.push_back(0);
  return out;
}

std::vector<std::uint8_t> EncodeGif(int width, int height, const std::vector<GifFrame>& frames) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  // The logical screen, without a global colour table.
  PutWord(out, width);
  PutWord(out, height);
  out.insert(out.end(), {0x00, 0x00, 0x00});
  // The application extension that makes it loop for ever.
  out.insert(out.end(), {0x21, 0xFF, 0x0B});
  for (char c : std::string("NETSCAPE2.0")) out.push_back(static_cast<std::uint8_t>(c));
  out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
  for (const GifFrame& frame : frames) {
    // The graphic control extension: the delay; what the frame draws stays for the next.
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
    PutWord(out, frame.Delay);
    out.insert(out.end(), {0x00, 0x00});
    // The image descriptor with a local colour table of 256 entries.
    out.push_back(0x2C);
    PutWord(out, frame.Left);
    PutWord(out, frame.Top);
    PutWord(out, frame.Width);
    PutWord(out, frame.Height);
    out.push_back(0x87);
    for (const auto& colour : frame.Colours) out.insert(out.end(), colour.begin(), colour.end());
    const std::vector<std::uint8_t> data = GifLzw(frame.Pixels);
    out.insert(out.end(), data.begin(), data.end());
  }
  out.push_back(0x3B);
  return out;
}
