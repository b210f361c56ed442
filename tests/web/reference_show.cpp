// Writes what the native show gives on the virtual clock, for the page's tests to compare the
// browser's frames and audio with, in one run of the show:
//   web_reference_show OUTPUT_DIR
// frames.bin: for each frame number from 0, a 64-bit hash (little-endian) of the frame's
//   64,000 palette indices and 768 DAC levels (FrameHash below); 0 for a frame not shown in
//   mode 13h.
// audio.raw: every sample heard, 16-bit interleaved stereo, little-endian, one stream.
// audio.txt: the moment (in the show's time units) at which the first of them is due.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "show/sequencer.h"
#include "tests/support/harness.h"

namespace {

// Two lanes of FNV-1a over the frame's 32-bit little-endian words, with different primes;
// the page's test computes the same.
// (Both parts are whole words, so the pixels' words and then the levels' are the frame's.)
std::uint64_t FrameHash(const std::uint8_t* pixels, const std::uint8_t* dac) {
  std::uint32_t a = 2166136261u, b = 2166136261u;
  const auto hash = [&](const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 4) {
      const std::uint32_t word = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                 static_cast<std::uint32_t>(bytes[i + 3]) << 24;
      a = (a ^ word) * 16777619u;
      b = (b ^ word) * 0x5bd1e995u;
    }
  };
  hash(pixels, 64000);
  hash(dac, 768);
  return static_cast<std::uint64_t>(b) << 32 | a;
}

// Keeps every tick as it is played; the show's one stream has no gap.
class Recorder final : public platform::AudioOutput {
 public:
  void Start(platform::Time start) override {
    if (starts_++ == 0) first_ = start;
  }
  platform::Time Play(const std::int16_t* samples, std::size_t frames,
                      platform::Time due) override {
    const auto expected =
        first_ + static_cast<platform::Time>(samples_.size() / 2) * platform::UnitsPerSample;
    if (due != expected) gap_ = true;
    samples_.insert(samples_.end(), samples, samples + 2 * frames);
    return due;
  }
  bool Whole() const { return starts_ == 1 && !gap_; }
  platform::Time First() const { return first_; }
  const std::vector<std::int16_t>& Samples() const { return samples_; }

 private:
  int starts_ = 0;
  bool gap_ = false;
  platform::Time first_ = 0;
  std::vector<std::int16_t> samples_;
};

// `values` as little-endian bytes.
template <typename T>
std::vector<std::uint8_t> LittleEndian(const std::vector<T>& values) {
  std::vector<std::uint8_t> out;
  out.reserve(values.size() * sizeof(T));
  for (const T value : values) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
      out.push_back(static_cast<std::uint8_t>(bits >> 8 * i));
  }
  return out;
}

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: web_reference_show OUTPUT_DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::uint64_t> hashes;
  platform::MachineConfig config;
  config.Sinks.push_back(std::make_unique<FrameCallbackSink>([&](const CapturedFrame& f) {
    if (hashes.size() <= f.Number) hashes.resize(f.Number + 1, 0);
    hashes[f.Number] = FrameHash(f.Pixels, f.Dac);
  }));
  auto recorder = std::make_unique<Recorder>();
  const Recorder& audio = *recorder;
  config.Audio = std::move(recorder);
  platform::Boot(std::move(config));
  StartShowMusic();
  RunShow();
  const std::string first = std::to_string(audio.First()) + "\n";
  const bool written = audio.Whole() && !hashes.empty() &&
                       Write(dir + "/frames.bin", LittleEndian(hashes)) &&
                       Write(dir + "/audio.raw", LittleEndian(audio.Samples())) &&
                       Write(dir + "/audio.txt", {first.begin(), first.end()});
  platform::Shutdown();
  if (!written) {
    std::fprintf(stderr, "web_reference_show: nothing written to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
