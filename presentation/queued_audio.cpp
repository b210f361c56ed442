/*
 * Turns looks at a device's queue into the time each tick is heard. Play reads the queue length
 * before adding its samples and passes the count of frames already taken to the clock. The clock
 * narrows its bounds from recent looks, and a heard time is their middle plus the output delay.
 * HeardAt and FrameAt rely on an Observe since the last Reset.
 */
#include "presentation/queued_audio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

Time PlaybackClock::Frames(std::int64_t count) const {
  return static_cast<Time>(std::llround(static_cast<double>(count) * frameTime_));
}

void PlaybackClock::Intersect() {
  reference_ = looks_.front().Taken;
  low_ = std::numeric_limits<Time>::min();
  high_ = std::numeric_limits<Time>::max();
  std::size_t kept = 0;
  for (const Look& look : looks_) {
    // With 1024-frame chunks and times in frames, a newest look of 2048 taken at 100 gives (100,
    // 1124]; an older one of 1024 taken at -1000 gives (24, 1048], leaving (100, 1048].
    const Time low = std::max(low_, look.At - Frames(look.Taken - reference_));
    const Time high = std::min(high_, look.At - Frames(look.Taken - chunk_ - reference_));
    // Looks run newest first, so the first contradiction drops that look and all older ones.
    if (low >= high || kept == KeptLooks) break;
    low_ = low;
    high_ = high;
    ++kept;
  }
  looks_.resize(kept);
}

void PlaybackClock::Observe(Time now, std::int64_t taken) {
  looks_.push_front({now, taken});
  Intersect();
  // The frame time, measured between a narrow estimate and one a second or more later.
  const Time at = Middle();
  if (!baseline_.Known) {
    // Only bounds within an eighth of a chunk either way are narrow enough to measure from.
    if (Uncertainty() <= chunk_ * UnitsPerSample / 8) baseline_ = {true, taken, at, Uncertainty()};
  } else if (taken - baseline_.Frame >= AudioRate) {
    const double span = static_cast<double>(taken - baseline_.Frame);
    const double measured = static_cast<double>(at - baseline_.At) / span;
    const double resolution = static_cast<double>(Uncertainty() + baseline_.Uncertainty) / span;
    const bool off = std::abs(measured - UnitsPerSample) > resolution;
    const double plausible = std::clamp(measured, UnitsPerSample * 0.8, UnitsPerSample * 1.2);
    const double next = off ? plausible : UnitsPerSample;
    if (next != frameTime_) {
      // The bounds were scaled by the old frame time, so they are computed again.
      frameTime_ = next;
      Intersect();
    }
  }
}

Time PlaybackClock::HeardAt(std::int64_t frame) const {
  return Middle() + delay_ + Frames(frame - reference_);
}

std::int64_t PlaybackClock::FrameAt(Time t) const {
  const Time since = t - (Middle() + delay_);
  // Rounding down, not towards zero, keeps times before the reference in the right frame.
  return reference_ +
         static_cast<std::int64_t>(std::floor(static_cast<double>(since) / frameTime_));
}

QueuedAudioOutput::QueuedAudioOutput(std::unique_ptr<AudioDevice> device, Time latency)
    : device_(std::move(device)),
      latency_(latency),
      clock_(device_->ChunkFrames(), device_->OutputDelay()) {}

void QueuedAudioOutput::Start(Time) {
  clock_.Reset();
  late_ = 0;
  lastHeard_ = std::numeric_limits<Time>::min();
}

Time QueuedAudioOutput::Play(const std::int16_t* samples, std::size_t frames, Time due) {
  const Time now = Now();
  const std::int64_t queued = device_->QueuedFrames();
  // An empty queue may mean a gap, across which older looks no longer line up.
  if (queued == 0) clock_.Reset();
  clock_.Observe(now, handed_ - queued);
  const std::int64_t first = handed_;
  device_->Queue(samples, frames);
  handed_ += static_cast<std::int64_t>(frames);
  // A new look can move the estimate back, but published times must not go back.
  const Time heard = std::max(clock_.HeardAt(first), lastHeard_);
  lastHeard_ = heard;
  // Lead subtracts this, so the next tick is handed over about one latency before it is heard.
  late_ = clock_.HeardAt(handed_) - (due + static_cast<Time>(frames) * UnitsPerSample);
  return heard;
}

void QueuedAudioOutput::Stop(Time) {
  // The music stops now, not after the audio queued ahead of it.
  handed_ -= device_->QueuedFrames();
  device_->Clear();
}

void QueuedAudioOutput::Finish() {
  Stop(Now());
}

}  // namespace platform
