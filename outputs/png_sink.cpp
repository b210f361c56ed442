// A frame sink that writes every frame as an indexed PNG, named by its frame number.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/output_errors.h"
#include "machine/output_file.h"
#include "outputs/frame_expansion.h"
#include "outputs/outputs.h"
#include "png_io.h"

namespace platform {
namespace {

using internal::Quoted;

// Whether frames can go into `dir`: an existing directory (or a link to one) that we may
// write into, or a missing name in a folder that may take it.
bool CheckFramesFolder(const std::string& dir, bool& missing, std::string& error) {
  struct stat info;
  missing = false;
  if (stat(dir.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      error = internal::WithErrno("cannot write frames into " + Quoted(dir));
      return false;
    }
    struct stat link;
    if (lstat(dir.c_str(), &link) == 0) {
      error = "cannot write frames into " + Quoted(dir) + ": it is a symbolic link to nothing";
      return false;
    }
    const std::string parent = FolderOf(dir);
    struct stat up;
    if (stat(parent.c_str(), &up) == 0 && !S_ISDIR(up.st_mode)) {
      error = "cannot make " + Quoted(dir) + ": " + Quoted(parent) + " is not a directory";
      return false;
    }
    if (stat(parent.c_str(), &up) != 0 || access(parent.c_str(), W_OK | X_OK) != 0) {
      error = internal::WithErrno("cannot make " + Quoted(dir));
      return false;
    }
    missing = true;
    return true;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = "cannot write frames into " + Quoted(dir) + ": it is not a directory";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    error = internal::WithErrno("cannot write frames into " + Quoted(dir));
    return false;
  }
  return true;
}

// A frame's name in the folder that holds something other than a regular file (a FIFO, a
// device, a directory, a link to nothing): the frame could not replace it, and a FIFO
// would hold the show until a reader came. The first such name in order, or empty.
std::string NonFileFrameName(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  if (!folder) return {};
  std::string first;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (!IsFrameFileName(name) || (!first.empty() && name >= first)) continue;
    struct stat info;
    if (stat((dir + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) first = name;
  }
  closedir(folder);
  return first;
}

// Writes the bytes as the whole of the output, which is then committed.
bool WriteWhole(OutputFile& output, const std::vector<std::uint8_t>& bytes, std::string& error) {
  const int fd = output.Open(error);
  if (fd < 0) return false;
  if (const int failure = WriteAll(fd, bytes.data(), bytes.size())) {
    errno = failure;
    error = internal::WithErrno("cannot write " + Quoted(output.Path()));
    output.Discard();
    return false;
  }
  return output.Commit(error);
}

// A frame as an indexed image: the pixels and the DAC's levels brought to 8 bits.
void FillFrameImage(IndexedImage& image, const std::uint8_t* pixels, const std::uint8_t* dac) {
  image.Width = 320;
  image.Height = 200;
  image.Pixels.assign(pixels, pixels + 64000);
  image.Colours.resize(256);
  for (int i = 0; i < 256; ++i) {
    image.Colours[i] = {Level8(dac[3 * i]), Level8(dac[3 * i + 1]), Level8(dac[3 * i + 2])};
  }
}

// Frames are compressed on several worker threads while the show goes on, and written by
// the show's thread in frame order: a frame is on disk only once every earlier one is. A
// frame with the same pixels and palette as the one before is not compressed again: its
// file gets the bytes of that one's.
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

  void Open() override {
    if (opened_) return;
    opened_ = true;
    bool missing = false;
    std::string error;
    if (!CheckFramesFolder(directory_, missing, error)) return Fail(error);
    if (missing && mkdir(directory_.c_str(), 0777) != 0 && errno != EEXIST) {
      return Fail(internal::WithErrno("cannot make " + Quoted(directory_)));
    }
    if (missing && !CheckFramesFolder(directory_, missing, error)) return Fail(error);
  }

  void ShowFrame(std::uint64_t frame, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override {
    Open();
    if (failed_ || finished_) return;
    WriteEncoded(false);
    if (queued_ - written_ == slots_.size()) WriteEncoded(true);
    if (failed_) return;
    Slot& slot = slots_[queued_ % slots_.size()];
    slot.Frame = frame;
    FillFrameImage(slot.Image, pixels, dac);
    // The slot before holds the frame before until this one is queued: the ring has more
    // than one slot, and a slot is filled again only once its frame is written.
    const Slot& before = slots_[(queued_ + slots_.size() - 1) % slots_.size()];
    slot.Repeat = queued_ > 0 && slot.Image.Pixels == before.Image.Pixels &&
                  slot.Image.Colours == before.Image.Colours;
    {
      std::lock_guard lock(mutex_);
      slot.State = slot.Repeat ? SlotState::Encoded : SlotState::Queued;
      ++queued_;
    }
    if (!slot.Repeat) workToDo_.notify_one();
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
    // Every frame written is whole: the folder holds the show up to the end.
    if (opened_ && !failed_) internal::NoteKeptEarly("the frames in " + Quoted(directory_));
  }

 private:
  static constexpr unsigned MaxWorkers = 8;
  enum class SlotState { Free, Queued, Encoding, Encoded };
  struct Slot {
    SlotState State = SlotState::Free;
    std::uint64_t Frame = 0;
    IndexedImage Image;
    std::vector<std::uint8_t> Bytes;
    bool Repeat = false;  // the same as the frame before: written with its bytes
    bool Ok = false;
    std::string Error;
  };

  // Worker thread: encodes queued frames, the oldest first.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      workToDo_.wait(lock, [&] {
        while (nextToEncode_ < queued_ && slots_[nextToEncode_ % slots_.size()].Repeat) {
          ++nextToEncode_;
        }
        return finished_ || nextToEncode_ < queued_;
      });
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
        // No worker is to come to a repeat once it is written.
        if (slot.Repeat && nextToEncode_ == written_) ++nextToEncode_;
      }
      wait = false;
      // A repeat is written as the frame before was; a compressed frame becomes the last
      // one (its slot keeps the old bytes' buffer for the next compression).
      if (!slot.Repeat) {
        lastOk_ = slot.Ok;
        lastError_ = slot.Error;
        lastBytes_.swap(slot.Bytes);
      }
      std::string error = lastError_;
      OutputFile output(directory_ + "/" + FrameFileName(slot.Frame), OutputFile::Kind::FileOnly);
      if (!lastOk_ || !WriteWhole(output, lastBytes_, error)) Fail(error);
      slot.State = SlotState::Free;
      ++written_;
    }
  }

  void Fail(const std::string& error) {
    failed_ = true;
    internal::ReportOutputError("cannot write frames: " + error);
  }

  std::string directory_;
  std::vector<Slot> slots_;  // a ring: frame k of the run goes into slot k % size
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable workToDo_, encoded_;
  // Counts of frames since the start; queued_ and nextToEncode_ are guarded by mutex_.
  std::uint64_t queued_ = 0, nextToEncode_ = 0, written_ = 0;
  // The last frame compressed, as it was written: a repeat of it is written the same.
  std::vector<std::uint8_t> lastBytes_;
  std::string lastError_;
  bool lastOk_ = false;
  bool finished_ = false;
  bool opened_ = false;
  bool failed_ = false;
};

}  // namespace

bool SaveFramePng(const std::string& path, const std::uint8_t* pixels, const std::uint8_t* dac,
                  std::string& error) {
  IndexedImage image;
  FillFrameImage(image, pixels, dac);
  std::vector<std::uint8_t> bytes;
  // Encoded as the frames sink encodes, so a screenshot is the file --frames writes.
  if (!EncodeIndexedPng(image, bytes, error, PngEffort::Fast)) return false;
  OutputFile output(path, OutputFile::Kind::FileOnly);
  return output.Check(error) && WriteWhole(output, bytes, error);
}

std::unique_ptr<FrameSink> MakePngSink(const std::string& directory, std::string& error) {
  const std::string dir = directory.empty() ? "." : directory;
  bool missing = false;
  if (!CheckFramesFolder(dir, missing, error)) return nullptr;
  if (const std::string name = NonFileFrameName(dir); !name.empty()) {
    error = "cannot write frames into " + Quoted(dir) + ": " + Quoted(name) +
            " is there and is not a regular file";
    return nullptr;
  }
  return std::make_unique<PngSink>(dir);
}

}  // namespace platform
