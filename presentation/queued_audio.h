// Audio through a device that plays a queue of frames (SDL2's queued audio), with the
// position published when a tick's audio is heard rather than when it is handed over.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "machine/machine.h"

namespace platform {

// Estimates when the frames handed to a queue-playing device will be heard.
//
// The device takes `chunkFrames` frames at a time from its queue, each chunk when the one
// before has played, and a chunk starts to be heard `outputDelay` after it was taken. So
// while it runs without a gap, frame f is taken at Taken(r) + (f - r) frame times for any
// frame r. Each look at the queue bounds that: at `now`, with `taken` frames gone from the
// queue, the chunk holding frame taken - 1 has been taken (so frame `taken` goes within a
// chunk from now) and frame `taken` has not. The bounds of recent looks are intersected;
// looks that contradict newer ones are dropped.
//
// A device's clock is not quite ours. Once the looks span a second, the frame time is
// measured from them, and used when it differs from the nominal one by more than the
// measurement can tell (SDL's dummy driver runs some per cent off; a sound card's crystal
// only some parts in a million, which this leaves alone).
class PlaybackClock {
 public:
  PlaybackClock(std::int64_t chunkFrames, Time outputDelay)
      : chunk_(chunkFrames), delay_(outputDelay) {}

  // Forgets every look: the device's timeline starts anew (at a start, or after it ran dry
  // and played silence). The measured frame time stays.
  void Reset() {
    looks_.clear();
    baseline_.Known = false;
  }
  // At `now` the device has taken `taken` frames from its queue.
  void Observe(Time now, std::int64_t taken);
  bool Known() const { return !looks_.empty(); }
  // When frame `frame` (counting every frame handed over) will be heard; needs a look.
  Time HeardAt(std::int64_t frame) const;
  // Which frame is heard at `t` (the inverse of HeardAt); needs a look.
  std::int64_t FrameAt(Time t) const;
  // How far the true time can lie from HeardAt's at most, by the looks kept.
  Time Uncertainty() const { return (high_ - low_) / 2; }
  // The device's frame time in our units (nominally UnitsPerSample).
  double FrameTime() const { return frameTime_; }

 private:
  struct Look {
    Time At;
    std::int64_t Taken;
  };
  struct Baseline {
    bool Known = false;
    std::int64_t Frame;
    Time At, Uncertainty;
  };
  static constexpr std::size_t KeptLooks = 32;
  void Intersect();
  Time Frames(std::int64_t count) const;
  // The middle of the bounds the looks kept give.
  Time Middle() const { return low_ + Uncertainty(); }

  std::int64_t chunk_;
  Time delay_;
  std::deque<Look> looks_;  // newest first
  Baseline baseline_;
  double frameTime_ = UnitsPerSample;
  std::int64_t reference_ = 0;  // frame `reference_` is taken in (low_, high_]
  Time low_ = 0, high_ = 0;
};

// A device that plays the frames queued on it (interleaved 16-bit stereo at AudioRate).
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void Queue(const std::int16_t* samples, std::size_t frames) = 0;
  // Frames queued and not yet taken by the device.
  virtual std::int64_t QueuedFrames() = 0;
  // Drops the frames not yet taken.
  virtual void Clear() = 0;
  // Drops them and says how many there were; a device that plays on a thread of its own
  // does both at once, so that none is taken in between.
  virtual std::int64_t ClearQueued() {
    const std::int64_t queued = QueuedFrames();
    Clear();
    return queued;
  }
  // How many frames the device takes at a time, and how long after that they are heard.
  virtual std::int64_t ChunkFrames() const = 0;
  virtual Time OutputDelay() const = 0;
};

// The audio output over such a device. It keeps about `latency` of audio ahead of what is
// being heard, and hands each tick over when the audio before it will last that long.
class QueuedAudioOutput final : public AudioOutput {
 public:
  QueuedAudioOutput(std::unique_ptr<AudioDevice> device, Time latency);

  Time Lead() const override { return latency_ - late_; }
  void Start(Time start) override;
  Time Play(const std::int16_t* samples, std::size_t frames, Time due) override;
  void Stop(Time at) override;
  void Finish() override;

  AudioDevice& Device() { return *device_; }
  // Frames handed over and frames the device has taken of them.
  std::int64_t HandedFrames() const { return handed_; }
  std::int64_t TakenFrames() { return handed_ - device_->QueuedFrames(); }
  const PlaybackClock& Clock() const { return clock_; }

 private:
  std::unique_ptr<AudioDevice> device_;
  Time latency_;
  PlaybackClock clock_;
  std::int64_t handed_ = 0;
  Time late_ = 0;       // how much later than due the next tick will be heard
  Time lastHeard_ = 0;  // heard times never go back
};

// How much audio the device output keeps queued ahead of what is heard: enough to ride out a
// scene that computes for a while between two waits.
inline constexpr Time SdlLatency = TimeUnitsPerSecond / 10;

// The latency to keep on a device: SdlLatency, or more for a device with large chunks.
inline Time QueueLatency(AudioDevice& device) {
  const Time least = 4 * device.ChunkFrames() * UnitsPerSample + device.OutputDelay();
  return least > SdlLatency ? least : SdlLatency;
}

// The interactive back end's audio device, playing; null when none can be opened.
std::unique_ptr<AudioDevice> OpenAudioDevice();

}  // namespace platform
