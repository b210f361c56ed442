// A frame sink that condenses the frame stream into one 64-bit XXH3 hash.
//
// The hash is XXH3-64 (seed 0) of one byte stream: every frame's 64,000 pixels followed by
// its 768 DAC levels, frame after frame, the same value `xxhsum -H3` gives for that stream
// written to a file. XXH3 reads the frames many bytes at a time, so hashing adds little to
// a headless run. On x86 libxxhash's dispatching entry picks the widest vector unit the
// processor has (AVX2, AVX-512) at run time: the same hash, in less time than the baseline
// SSE2 the library's plain entry is built for.
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#endif

#include <cstdio>
#include <new>

#include "machine/output_errors.h"
#include "machine/signals.h"
#include "outputs/outputs.h"

namespace platform {
namespace {

FrameHash Latest{0, 0};

XXH_errorcode Update(XXH3_state_t* state, const void* bytes, std::size_t count) {
#if defined(__x86_64__) || defined(__i386__)
  return XXH3_64bits_update_dispatch(state, bytes, count);
#else
  return XXH3_64bits_update(state, bytes, count);
#endif
}

class HashSink final : public FrameSink {
 public:
  HashSink() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
    XXH3_64bits_reset(state_);
    Latest = {XXH3_64bits_digest(state_), 0};
  }
  ~HashSink() override { XXH3_freeState(state_); }
  HashSink(const HashSink&) = delete;
  HashSink& operator=(const HashSink&) = delete;

  void Open() override { opened_ = true; }
  void ShowFrame(std::uint64_t, const std::uint8_t* pixels, const std::uint8_t* dac) override {
    opened_ = true;
    Update(state_, pixels, 64000);
    Update(state_, dac, 768);
    Latest = {XXH3_64bits_digest(state_), Latest.Frames + 1};
  }
  void Finish() override {
    if (finished_) return;
    finished_ = true;
    // No show ran (the answer no, a start-up that failed): no hash of it either.
    if (!opened_) return;
    // An earlier failure of standard output is not this line's; a line that does not
    // reach it (a full disk) fails the run as a recording would.
    std::clearerr(stdout);
    const bool printed = std::printf("frame hash: %016llx (%llu frames)\n",
                                     static_cast<unsigned long long>(Latest.Value),
                                     static_cast<unsigned long long>(Latest.Frames)) >= 0;
    // Standard output closed by its reader ends the program as any write there does
    // (exit code 141, no message).
    if ((!printed || std::fflush(stdout) != 0 || std::ferror(stdout)) && !StandardOutputClosed()) {
      internal::ReportOutputError(internal::WithErrno("cannot write the frame hash"));
    }
  }

 private:
  XXH3_state_t* state_;
  bool finished_ = false;
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> MakeHashSink() {
  return std::make_unique<HashSink>();
}

FrameHash LastFrameHash() {
  return Latest;
}

}  // namespace platform
