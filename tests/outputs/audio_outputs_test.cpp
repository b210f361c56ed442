#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <tuple>

#include "machine/sound.h"
#include "outputs/outputs.h"
#include "presentation/queued_audio.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_module.h"

namespace fs = std::filesystem;
using platform::Time;
using platform::UnitsPerSample;

namespace {

// A folder of this run's own, removed at the end.
fs::path TempDir() {
  static const intro_test::TempFolder folder;
  return folder.Path();
}

// Positions 0, 1, 0: pattern 0 at speed 3 and 125 BPM, pattern 1 at 150 BPM with a break
// at row 15.
const std::string& TestModulePath() {
  static const std::string path = WriteTestModule(
      {{0, 1, 0},
       2,
       {{0, 0, 1, 0xF, 3}, {0, 0, 2, 0xF, 125}, {1, 0, 1, 0xF, 150}, {1, 15, 1, 0xD, 0}}});
  return path;
}

struct Change {
  Time At;  // since the music started
  std::uint16_t Order, Row;
};

// Plays the test module from a little after the machine's start until (order, row) and
// returns every change of the position with its time.
std::vector<Change> RecordPositions(std::unique_ptr<platform::AudioOutput> audio, bool realClock,
                                    std::uint16_t order, std::uint16_t row,
                                    Time* startOut = nullptr) {
  platform::MachineConfig config;
  config.RealClock = realClock;
  config.Audio = std::move(audio);
  platform::Boot(std::move(config));
  for (int i = 0; i < 3; ++i) platform::Idle();  // start off the sample grid
  platform::GusLoadModule(TestModulePath());
  EXPECT_TRUE(platform::ModuleLoaded);
  platform::GusStartPlay();
  const Time start = platform::Now();
  if (startOut) *startOut = start;
  const auto& p = platform::MusicPosition();
  std::vector<Change> changes;
  Change last{0, p.Order, p.Row};
  while (p.Order < order || (p.Order == order && p.Row < row)) {
    platform::Idle();
    if (last.Order != p.Order || last.Row != p.Row) {
      last = {platform::Now() - start, p.Order, p.Row};
      changes.push_back(last);
    }
  }
  return changes;
}

// A device on the machine's clock that takes `chunk` frames every `period` from `phase` on
// and is heard `delay` after it takes them; it remembers when each frame is heard.
class SimulatedDevice final : public platform::AudioDevice {
 public:
  SimulatedDevice(std::int64_t chunk, Time delay, Time phase, Time period)
      : chunk_(chunk), delay_(delay), period_(period), next_(phase) {}

  void Queue(const std::int16_t*, std::size_t frames) override {
    Advance();
    handed_ += static_cast<std::int64_t>(frames);
  }
  std::int64_t QueuedFrames() override {
    Advance();
    return handed_ - taken_;
  }
  void Clear() override {
    Advance();
    handed_ = taken_;
  }
  std::int64_t ChunkFrames() const override { return chunk_; }
  Time OutputDelay() const override { return delay_; }

  std::optional<Time> HeardAt(std::int64_t frame) {
    Advance();
    if (frame >= static_cast<std::int64_t>(heard_.size())) return std::nullopt;
    return heard_[frame];
  }
  std::int64_t MostQueued() const { return mostQueued_; }

 private:
  void Advance() {
    mostQueued_ = std::max(mostQueued_, handed_ - taken_);
    for (const Time now = platform::Now(); next_ <= now; next_ += period_) {
      const std::int64_t take = std::min(chunk_, handed_ - taken_);
      for (std::int64_t i = 0; i < take; ++i) {
        heard_.push_back(next_ + delay_ + i * period_ / chunk_);
      }
      taken_ += take;
    }
  }

  std::int64_t chunk_;
  Time delay_, period_, next_;
  std::int64_t handed_ = 0, taken_ = 0, mostQueued_ = 0;
  std::vector<Time> heard_;
};

}  // namespace

TEST(PlaybackClock, BoundsFromLooksAtTheQueue) {
  platform::PlaybackClock clock(100, 5000);
  // Nothing taken yet at 10000: frame 0 goes within a chunk, 100 frames, from now.
  clock.Observe(10000, 0);
  EXPECT_EQ(clock.HeardAt(0), 10000 + 50 * UnitsPerSample + 5000);
  EXPECT_EQ(clock.Uncertainty(), 50 * UnitsPerSample);
  // A chunk has gone 20 frames later: frame 0 was taken after 10000 and by 11400.
  clock.Observe(11400, 100);
  EXPECT_EQ(clock.HeardAt(0), (10000 + 11400) / 2 + 5000);
  EXPECT_EQ(clock.Uncertainty(), 10 * UnitsPerSample);
  EXPECT_EQ(clock.HeardAt(250), clock.HeardAt(0) + 250 * UnitsPerSample);
  // A look that contradicts the others (the device fell behind) replaces them.
  clock.Observe(100000, 100);
  EXPECT_EQ(clock.HeardAt(100), 100000 + 50 * UnitsPerSample + 5000);
  clock.Reset();
  EXPECT_FALSE(clock.Known());
}

// The silent output publishes a row when it is due; over a queue-playing device it is
// published when the device plays it. For devices of several kinds (output delay, a clock
// a little fast or slow) the positions are the same and each comes within the estimate's
// bound of the moment its first frame is heard, and the queue stays near its latency.
TEST(QueuedAudioOutput, PublishesRowsWhenTheDevicePlaysThem) {
  Time silentStart = 0;
  const auto silent = RecordPositions(nullptr, false, 2, 4, &silentStart);
  ASSERT_GT(silent.size(), 60u);
  struct Case {
    const char* Name;
    std::int64_t Chunk;
    Time Delay;
    Time Phase;
    Time Period;  // per chunk
  } cases[] = {
      {"dummy-like", 441, 0, 1234, 441 * UnitsPerSample},
      {"double-buffered", 1024, 1024 * UnitsPerSample, 777, 1024 * UnitsPerSample},
      {"slow by 2%", 512, 512 * UnitsPerSample, 99, 512 * UnitsPerSample * 102 / 100},
      {"fast by 2%", 512, 512 * UnitsPerSample, 5000, 512 * UnitsPerSample * 98 / 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto device = std::make_unique<SimulatedDevice>(c.Chunk, c.Delay, c.Phase, c.Period);
    SimulatedDevice* sim = device.get();
    Time start = 0;
    const auto heard = RecordPositions(
        std::make_unique<platform::QueuedAudioOutput>(std::move(device), platform::SdlLatency),
        false, 2, 4, &start);
    ASSERT_EQ(heard.size(), silent.size());
    const Time bound = c.Chunk * UnitsPerSample / 2 + 1;
    Time errorSum = 0;
    int counted = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
      ASSERT_EQ(std::tie(heard[i].Order, heard[i].Row), std::tie(silent[i].Order, silent[i].Row));
      const std::int64_t frame = silent[i].At / UnitsPerSample;
      const auto truth = sim->HeardAt(frame);
      ASSERT_TRUE(truth) << "row " << i << " not played yet when published";
      const Time error = heard[i].At + start - *truth;
      EXPECT_LE(std::abs(error), bound) << "change " << i;
      if (silent[i].At >= platform::TimeUnitsPerSecond * 2) errorSum += error, ++counted;
    }
    // Once the looks span a few seconds, the estimate has no lean either way, even on a
    // device whose clock is off.
    ASSERT_GT(counted, 20);
    const Time meanError = errorSum / counted;
    EXPECT_LE(std::abs(meanError), bound / 4);
    EXPECT_LE(sim->MostQueued() * UnitsPerSample, platform::SdlLatency + 1000 * UnitsPerSample);
  }
  platform::Shutdown();
}

// When the show holds the machine up past the queued audio, the device runs dry and
// plays silence; the ticks after that are heard on the device's new timeline.
TEST(QueuedAudioOutput, FollowsTheDeviceAfterItRanDry) {
  platform::Boot({});
  constexpr std::int64_t Chunk = 441, Tick = 882;
  auto device =
      std::make_unique<SimulatedDevice>(Chunk, Chunk * UnitsPerSample, 321, Chunk * UnitsPerSample);
  SimulatedDevice* sim = device.get();
  platform::QueuedAudioOutput out(std::move(device), platform::SdlLatency);
  out.Start(platform::Now());
  const std::vector<std::int16_t> tick(2 * Tick);
  std::vector<std::pair<std::int64_t, Time>> published;  // first frame of a tick, heard at
  Time due = platform::Now();
  auto run = [&](Time length, bool play) {
    const Time end = platform::Now() + length;
    while (platform::Now() < end) {
      while (play && due - out.Lead() <= platform::Now()) {
        published.push_back({out.HandedFrames(), out.Play(tick.data(), Tick, due)});
        due += Tick * UnitsPerSample;
      }
      platform::Idle();
    }
  };
  const Time second = platform::TimeUnitsPerSecond;
  run(second, true);
  const std::size_t beforeHold = published.size();
  run(second / 2, false);
  run(second, true);
  run(second / 2, false);  // the device plays out its queue
  ASSERT_GT(published.size(), beforeHold + 40);
  for (const auto& [frame, heard] : published) {
    const auto truth = sim->HeardAt(frame);
    ASSERT_TRUE(truth);
    EXPECT_LE(std::abs(heard - *truth), Chunk * UnitsPerSample / 2 + 1) << "frame " << frame;
  }
  // The gap shows between the last tick before the hold and the first after it.
  EXPECT_GT(published[beforeHold].second - published[beforeHold - 1].second, second / 3);
  platform::Shutdown();
}

// An output that wants its audio `lead` ahead of time and keeps every sample it is handed
// at the sample number it is due.
class LeadingCapture final : public platform::AudioOutput {
 public:
  explicit LeadingCapture(Time lead) : lead_(lead) {}
  Time Lead() const override { return lead_; }
  Time Play(const std::int16_t* samples, std::size_t frames, Time due) override {
    const auto at = static_cast<std::size_t>(due / UnitsPerSample);
    if (First < 0) First = static_cast<std::int64_t>(at);
    if (Samples.size() < 2 * (at + frames)) Samples.resize(2 * (at + frames));
    std::copy(samples, samples + 2 * frames, Samples.begin() + static_cast<std::ptrdiff_t>(2 * at));
    return due;
  }
  std::int64_t First = -1;  // the first sample handed over
  std::vector<std::int16_t> Samples;

 private:
  Time lead_;
};

// A quiet stretch ends with the audio from the first sample at or after its moment, even
// for an output that has the audio mixed well ahead of the clock (as the page's does): what
// was mixed ahead during the quiet is heard, not dropped.
TEST(QuietStretch, TheAudioGoesOnFromTheMomentWhateverTheOutputsLead) {
  const Time second = platform::TimeUnitsPerSecond;
  for (const Time lead : {Time{0}, second / 100, platform::SdlLatency, second / 3}) {
    SCOPED_TRACE(testing::Message() << "lead " << lead * 1000 / second << " ms");
    auto run = [&](Time quietUntil) {
      platform::MachineConfig config;
      auto capture = std::make_unique<LeadingCapture>(lead);
      LeadingCapture* heard = capture.get();
      config.Audio = std::move(capture);
      platform::Boot(std::move(config));
      platform::GusLoadModule(TestModulePath());
      platform::GusStartPlay();
      if (quietUntil > 0) platform::RunQuietUntil({platform::ShowPoint::Kind::Moment, quietUntil});
      while (platform::Now() < 3 * second) platform::Idle();
      LeadingCapture result = *heard;
      platform::Shutdown();
      return result;
    };
    const LeadingCapture whole = run(0);
    for (const Time at : {second / 2, second + 12345}) {
      SCOPED_TRACE(testing::Message() << "quiet until " << at);
      const LeadingCapture part = run(at);
      const std::int64_t first = (at + UnitsPerSample - 1) / UnitsPerSample;
      EXPECT_EQ(part.First, first);
      const std::size_t from = static_cast<std::size_t>(2 * first);
      const std::size_t common = std::min(whole.Samples.size(), part.Samples.size());
      ASSERT_GT(common, from + 2 * 44100);
      EXPECT_TRUE(std::equal(part.Samples.begin() + from, part.Samples.begin() + common,
                             whole.Samples.begin() + from));
    }
  }
}

// A run nobody hears is played muted: the show's module gives every change of the position
// at the same moment as when it is mixed, to the last row the show waits for.
TEST(UnheardPlayer, KeepsEveryPositionAndItsTime) {
  if (!fs::exists(INTRO_MODULE_PATH)) GTEST_SKIP() << "no " << INTRO_MODULE_PATH;
  auto record = [](bool unheard) {
    platform::MachineConfig config;
    config.Unheard = unheard;
    platform::Boot(std::move(config));
    platform::GusLoadModule(INTRO_MODULE_PATH);
    platform::GusStartPlay();
    const auto& p = platform::MusicPosition();
    struct Moment {
      Time At;
      std::uint16_t NextOrder, Order, Row;
      bool operator==(const Moment&) const = default;
    };
    std::vector<Moment> changes;
    while (p.Order < 25 || (p.Order == 25 && p.Row < 48)) {
      platform::Idle();
      const Moment now{platform::Now(), p.NextOrder, p.Order, p.Row};
      if (changes.empty() ||
          std::tie(changes.back().NextOrder, changes.back().Order, changes.back().Row) !=
              std::tie(now.NextOrder, now.Order, now.Row)) {
        changes.push_back(now);
      }
    }
    platform::Shutdown();
    return changes;
  };
  const auto mixed = record(false);
  const auto muted = record(true);
  EXPECT_GT(mixed.size(), 1000u);
  EXPECT_EQ(muted, mixed);
}

// SDL's dummy driver plays in real time on its own thread: on the real clock the rows come
// in the same order as from the silent output and at the same times, give or take a chunk
// and the dummy's clock, which runs some per cent fast or slow (it sleeps whole
// milliseconds a chunk).
TEST(SdlAudio, DummyDeviceGivesTheSilentPositions) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto audio = platform::MakeAudioDevice();
  ASSERT_TRUE(audio) << "no dummy audio device";
  const auto silent = RecordPositions(nullptr, false, 1, 8);
  const auto heard = RecordPositions(std::move(audio), true, 1, 8);
  platform::Shutdown();
  ASSERT_EQ(heard.size(), silent.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    ASSERT_EQ(std::tie(heard[i].Order, heard[i].Row), std::tie(silent[i].Order, silent[i].Row));
    const Time allowed = platform::TimeUnitsPerSecond * 3 / 100 + silent[i].At * 12 / 100;
    EXPECT_LE(std::abs(heard[i].At - silent[i].At), allowed) << "change " << i;
  }
}

namespace {

struct Recording {
  Time Start, Stop;
  std::string Bytes;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Records the test module from off the sample grid until (order, row) and two retrace
// edges more, then stops the music there.
Recording RecordWav(const fs::path& path, std::uint16_t order, std::uint16_t row) {
  Recording r;
  std::string error;
  auto recorder = platform::MakeWavRecorder(path.string(), error);
  EXPECT_TRUE(recorder) << error;
  const bool stream = fs::is_fifo(path);
  // A FIFO is read as the recording is made, as a program at its other end would.
  std::thread reader;
  if (stream) {
    reader = std::thread([&r, path] { r.Bytes = ReadFile(path); });
  }
  std::vector<Change> changes;
  platform::MachineConfig config;
  config.Audio = std::move(recorder);
  platform::Boot(std::move(config));
  platform::Idle();
  platform::GusLoadModule(TestModulePath());
  platform::GusStartPlay();
  r.Start = platform::Now();
  const auto& p = platform::MusicPosition();
  while (p.Order < order || (p.Order == order && p.Row < row)) platform::Idle();
  platform::Idle(), platform::Idle();
  r.Stop = platform::Now();
  platform::GusStopPlay();
  if (!stream) {
    EXPECT_FALSE(fs::exists(path)) << "written before the end";
  }
  platform::Shutdown();
  if (stream) {
    reader.join();
  } else {
    r.Bytes = ReadFile(path);
  }
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file stayed behind";
  }
  return r;
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

}  // namespace

TEST(WavRecorder, RecordsFromStartToStopExactly) {
  const fs::path path = TempDir() / "a.wav";
  const Recording r = RecordWav(path, 1, 20);
  ASSERT_NE((r.Stop - r.Start) % UnitsPerSample, 0) << "the cut should fall inside a sample";
  const std::int64_t frames = (r.Stop - r.Start) / UnitsPerSample;
  ASSERT_EQ(r.Bytes.size(), 44 + 4 * static_cast<std::size_t>(frames));
  EXPECT_EQ(r.Bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(Le(r.Bytes, 4, 4), 36 + 4 * frames);
  EXPECT_EQ(r.Bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le(r.Bytes, 16, 4), 16u);
  EXPECT_EQ(Le(r.Bytes, 20, 2), 1u);  // PCM
  EXPECT_EQ(Le(r.Bytes, 22, 2), 2u);  // stereo
  EXPECT_EQ(Le(r.Bytes, 24, 4), 44100u);
  EXPECT_EQ(Le(r.Bytes, 28, 4), 44100u * 4);
  EXPECT_EQ(Le(r.Bytes, 32, 2), 4u);
  EXPECT_EQ(Le(r.Bytes, 34, 2), 16u);
  EXPECT_EQ(r.Bytes.substr(36, 4), "data");
  EXPECT_EQ(Le(r.Bytes, 40, 4), 4 * frames);
  EXPECT_NE(r.Bytes.find_first_not_of('\0', 44), std::string::npos) << "only silence";

  // The same run again gives the same bytes, and a run stopped later the same audio and more.
  EXPECT_EQ(RecordWav(TempDir() / "b.wav", 1, 20).Bytes, r.Bytes);
  const Recording longer = RecordWav(TempDir() / "c.wav", 2, 3);
  ASSERT_GT(longer.Bytes.size(), r.Bytes.size());
  EXPECT_EQ(longer.Bytes.compare(44, r.Bytes.size() - 44, r.Bytes, 44), 0);
}

// A FIFO takes the same recording as a stream: the header comes first and cannot be
// filled in afterwards, so its sizes say "to the end of the stream".
TEST(WavRecorder, StreamGetsTheSameAudioWithOpenEndedSizes) {
  const intro_test::TempFolder folder;
  const Recording file = RecordWav(folder / "file.wav", 1, 20);
  ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0666), 0);
  const Recording stream = RecordWav(folder / "fifo.wav", 1, 20);
  ASSERT_EQ(stream.Bytes.size(), file.Bytes.size());
  EXPECT_EQ(Le(stream.Bytes, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le(stream.Bytes, 40, 4), 0xFFFFFFFFu);
  EXPECT_EQ(stream.Bytes.substr(8, 32), file.Bytes.substr(8, 32));
  EXPECT_EQ(stream.Bytes.substr(44), file.Bytes.substr(44));
  EXPECT_TRUE(fs::is_fifo(folder / "fifo.wav"));
}

TEST(WavRecorder, PathThatIsRefused) {
  const intro_test::TempFolder folder;
  fs::create_directory(folder / "taken");
  for (const fs::path& bad : {folder / "missing" / "x.wav", folder / "taken"}) {
    std::string error;
    EXPECT_FALSE(platform::MakeWavRecorder(bad.string(), error)) << bad;
    EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_empty(folder / "taken"));
}
