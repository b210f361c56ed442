// A frame sink that writes every frame as an indexed PNG, named by its frame number.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/output_errors.h"
#include "platform/output_file.h"
#include "platform/outputs.h"
#include "png_io.h"

namespace platform {
namespace {

// Frames are compressed on several worker threads while the show goes on, and written by
// the show's thread in frame order: a frame is on disk only once every earlier one is.
class PngSink final : public FrameSink {
 public:
  explicit PngSink(std::string directory) : directory_(std::move(directory)) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::min(cores, MaxWorkers);
    slots_.resize(4 * workers);
    for (Slot& slot : slots_) {
      slot.Image.Width = 320;
      slot.Image.Height = 200;
      slot.Image.Pixels.resize(64000);
      slot.Image.Colours.resize(256);
    }
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~PngSink() override { Finish(); }
  PngSink(const PngSink&) = delete;
  PngSink& operator=(const PngSink&) = delete;

  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    if (failed_ || finished_) return;
    WriteEncoded(false);
    if (queued_ - written_ == slots_.size()) WriteEncoded(true);
    if (failed_) return;
    Slot& slot = slots_[queued_ % slots_.size()];
    slot.Frame = frame;
    slot.Image.Pixels.assign(pixels, pixels + 64000);
    for (int i = 0; i < 256; ++i) {
      slot.Image.Colours[i] = {Level8(dac[3 * i]), Level8(dac[3 * i + 1]), Level8(dac[3 * i + 2])};
    }
    {
      std::lock_guard lock(mutex_);
      slot.State = SlotState::Queued;
      ++queued_;
    }
    workToDo_.notify_one();
  }

  void Finish() override {
    if (finished_) return;
    while (!failed_ && written_ < queued_) WriteEncoded(true);
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    workToDo_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

 private:
  static constexpr unsigned MaxWorkers = 8;
  enum class SlotState { Free, Queued, Encoding, Encoded };
  struct Slot {
    SlotState State = SlotState::Free;
    std::uint64_t Frame = 0;
    IndexedImage Image;
    std::vector<std::uint8_t> Bytes;
    bool Ok = false;
    std::string Error;
  };

  // Worker thread: encodes queued frames, the oldest first.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      workToDo_.wait(lock, [&] { return finished_ || nextToEncode_ < queued_; });
      if (nextToEncode_ == queued_) return;
      Slot& slot = slots_[nextToEncode_++ % slots_.size()];
      slot.State = SlotState::Encoding;
      lock.unlock();
      slot.Ok = EncodeIndexedPng(slot.Image, slot.Bytes, slot.Error, PngEffort::Fast);
      lock.lock();
      slot.State = SlotState::Encoded;
      encoded_.notify_all();
    }
  }

  // Writes the encoded frames that are next in order; with `wait`, waits for the next one
  // first.
  void WriteEncoded(bool wait) {
    while (!failed_ && written_ < queued_) {
      Slot& slot = slots_[written_ % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        if (wait) encoded_.wait(lock, [&] { return slot.State == SlotState::Encoded; });
        if (slot.State != SlotState::Encoded) return;
      }
      wait = false;
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06llu.png",
                    static_cast<unsigned long long>(slot.Frame));
      std::string error = slot.Error;
      if (!slot.Ok || !WriteFile(directory_ + name, slot.Bytes, error)) {
        failed_ = true;
        internal::ReportOutputError("cannot write frames: " + error);
      }
      slot.State = SlotState::Free;
      ++written_;
    }
  }

  static bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                        std::string& error) {
    OutputFile output(path);
    const int fd = output.Open(error);
    if (fd < 0) return false;
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = internal::WithErrno("cannot write '" + path + "'");
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return output.Commit(error);
  }

  std::string directory_;
  std::vector<Slot> slots_;  // a ring: frame k of the run goes into slot k % size
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable workToDo_, encoded_;
  // Counts of frames since the start; queued_ and nextToEncode_ are guarded by mutex_.
  std::uint64_t queued_ = 0, nextToEncode_ = 0, written_ = 0;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> MakePngSink(const std::string& directory) {
  const std::string dir = directory.empty() ? "." : directory;
  struct stat info;
  if (stat(dir.c_str(), &info) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0) {
      std::fprintf(stderr, "intro: %s\n", internal::WithErrno("cannot make " + dir).c_str());
      return nullptr;
    }
  } else if (!S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "intro: %s is not a directory\n", dir.c_str());
    return nullptr;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "intro: %s\n", internal::WithErrno("cannot write into " + dir).c_str());
    return nullptr;
  }
  return std::make_unique<PngSink>(dir);
}

}  // namespace platform
