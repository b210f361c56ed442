// A frame sink that condenses the frame stream into one 64-bit FNV-1a hash.
#include <cstdio>

#include "platform/output_errors.h"
#include "platform/outputs.h"

namespace platform {
namespace {

constexpr std::uint64_t FnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FnvPrime = 0x100000001b3ULL;

FrameHash Latest{FnvOffset, 0};

std::uint64_t Fnv1a(std::uint64_t hash, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * FnvPrime;
  return hash;
}

class HashSink final : public FrameSink {
 public:
  HashSink() { Latest = {FnvOffset, 0}; }
  void ShowFrame(std::uint64_t, const std::uint8_t* pixels, const std::uint8_t* dac) override {
    Latest.Value = Fnv1a(Fnv1a(Latest.Value, pixels, 64000), dac, 768);
    ++Latest.Frames;
  }
  void Finish() override {
    if (finished_) return;
    finished_ = true;
    // An earlier failure of standard output is not this line's; a line that does not
    // reach it (a full disk) fails the run as a recording would.
    std::clearerr(stdout);
    const bool printed = std::printf("frame hash: %016llx (%llu frames)\n",
                                     static_cast<unsigned long long>(Latest.Value),
                                     static_cast<unsigned long long>(Latest.Frames)) >= 0;
    if (!printed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
      internal::ReportOutputError(internal::WithErrno("cannot write the frame hash"));
    }
  }

 private:
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> MakeHashSink() {
  return std::make_unique<HashSink>();
}

FrameHash LastFrameHash() {
  return Latest;
}

}  // namespace platform
