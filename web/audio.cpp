// The sound card on the web: libxmp's ticks played by an AudioWorklet of the page. The
// page schedules the stream on the audio context's own clock, frame by frame, and maps a
// context frame to the moment it comes out of the speakers with the context's output
// timestamp (which holds its output latency), so a tick's position is published when the
// tick is heard, as the SDL back end does by watching its queue.
//
// A stream's first tick cannot be heard before the context's latency has passed, though it
// is due now: the show's clock is held that long as the stream starts (the picture holds
// for a few frames), so that from then on each tick is heard when due and every frame
// comes at the moment of the show that it has in an unseen run.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "machine/hooks.h"
#include "outputs/outputs.h"
#include "presentation/queued_audio.h"

// The stream starts anew: its first frame will be heard a little after now.
EM_JS(void, web_audio_start, (), { Module.host.audio.start(); });
// Queues one tick (interleaved 16-bit stereo) due at `due` on the show's clock; returns how
// many milliseconds from now its first frame will be heard, or NaN when the page's audio is
// not running (no answer has let it start, or the browser has none).
EM_JS(double, web_audio_play, (const std::int16_t* samples, int frames, double due), {
  return Module.host.audio.play(HEAP16.subarray(samples >> 1, (samples >> 1) + 2 * frames), due);
});
EM_JS(void, web_audio_stop, (), { Module.host.audio.stop(); });
// Gives the thread back to the page for `ms` milliseconds.
EM_ASYNC_JS(void, web_audio_hold, (int ms), { await Module.host.sleep(ms); });

namespace platform {
namespace {

class WorkletOutput final : public AudioOutput {
 public:
  Time Lead() const override { return SdlLatency - late_; }
  void Start(Time) override {
    web_audio_start();
    late_ = 0;
    lastHeard_ = std::numeric_limits<Time>::min();
    first_ = true;
  }
  Time Play(const std::int16_t* samples, std::size_t frames, Time due) override {
    const double in = web_audio_play(samples, static_cast<int>(frames), static_cast<double>(due));
    // Without running audio the ticks keep the clock's pace, as without a sound card.
    if (!std::isfinite(in)) return due;
    Time heard = std::max(Now() + static_cast<Time>(std::llround(in * TimeUnitsPerSecond / 1000)),
                          lastHeard_);
    if (first_) {
      first_ = false;
      const Time late = std::min(heard - due, MaxHold);
      if (late > 0) {
        Hold(late);
        heard -= late;
      }
    }
    lastHeard_ = heard;
    // A browser that reports nonsense must not make the player mix far ahead.
    late_ = std::max(heard - due, -SdlLatency);
    return heard;
  }
  void Stop(Time) override { web_audio_stop(); }
  void Finish() override { web_audio_stop(); }

 private:
  // The most the clock is held at a stream's start: a context that reports more is wrong.
  static constexpr Time MaxHold = TimeUnitsPerSecond / 2;

  // Lets `late` of real time pass while the show's clock stands.
  static void Hold(Time late) {
    const auto held = std::chrono::nanoseconds(late * 1'000'000'000 / TimeUnitsPerSecond);
    const auto end = std::chrono::steady_clock::now() + held;
    for (;;) {
      const auto left = end - std::chrono::steady_clock::now();
      const long ms = std::lround(std::chrono::duration<double, std::milli>(left).count());
      if (ms <= 0) break;
      web_audio_hold(static_cast<int>(ms));
    }
    internal::HoldRealClock(held);
  }

  bool first_ = false;  // the next tick played is the stream's first
  Time late_ = 0;       // how much later than due the ticks are heard
  Time lastHeard_ = std::numeric_limits<Time>::min();
};

}  // namespace

std::unique_ptr<AudioOutput> MakeAudioDevice() {
  return std::make_unique<WorkletOutput>();
}

// The page plays the show in its own thread through the output above; the viewer's queue of
// another process's audio has no place here.
std::unique_ptr<AudioDevice> OpenAudioDevice() {
  return nullptr;
}

}  // namespace platform
