// Seeking on the virtual clock with the show's module: a stream of the show from any moment,
// after any earlier stream, gives frame for frame and sample for sample what a whole run
// gives from that moment on; one from the start is there as soon as the scout's first
// checkpoint is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <unordered_map>

#include "machine/vga.h"
#include "processes/show_process.h"
#include "show/credits.h"
#include "tests/support/harness.h"

namespace {

using platform::FramePeriod;
using platform::Time;
using platform::TimeUnitsPerSecond;
using platform::UnitsPerSample;

constexpr Time Second = TimeUnitsPerSecond;

std::size_t HashFrame(const std::uint8_t* pixels, const std::uint8_t* dac) {
  const std::hash<std::string_view> hash;
  return hash({reinterpret_cast<const char*>(pixels), 64000}) * 31 +
         hash({reinterpret_cast<const char*>(dac), 768});
}

class CaptureAudio final : public platform::AudioOutput {
 public:
  explicit CaptureAudio(std::vector<std::int16_t>& samples) : samples_(samples) {}
  platform::Time Play(const std::int16_t* samples, std::size_t frames, Time due) override {
    samples_.insert(samples_.end(), samples, samples + 2 * frames);
    return due;
  }

 private:
  std::vector<std::int16_t>& samples_;
};

// The whole show, run once in this process, and its processes, forked before that run.
struct WholeRun {
  std::unordered_map<std::uint64_t, std::size_t> Frames;  // frame number -> hash
  std::vector<std::int16_t> Samples;
  Time End = 0;
};

class Seeking : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BootVirtualMachine();
    StartShowMusic();
    processes_ = new platform::ShowProcesses;
    ASSERT_TRUE(processes_->Start(RunShowToTheLastRow));
    // This process's own run starts from the same untouched state the scout was forked in.
    whole_ = new WholeRun;
    std::vector<std::unique_ptr<platform::FrameSink>> sinks;
    sinks.push_back(std::make_unique<FrameCallbackSink>([](const CapturedFrame& frame) {
      whole_->Frames[frame.Number] = HashFrame(frame.Pixels, frame.Dac);
    }));
    platform::MachineConfig config;
    config.Sinks = std::move(sinks);
    config.Audio = std::make_unique<CaptureAudio>(whole_->Samples);
    platform::Boot(std::move(config));
    StartShowMusic();
    RunShowToTheLastRow();
    whole_->End = platform::Now();
    platform::Shutdown();
    while (!processes_->Ended()) processes_->Update(1000);
  }
  static void TearDownTestSuite() {
    delete processes_;
    delete whole_;
  }

  // Streams `length` of the show from `at` and checks it against the whole run.
  static void ExpectStreamMatches(Time at, Time length) {
    SCOPED_TRACE("from " + std::to_string(static_cast<double>(at) / Second) + " s");
    auto stream = processes_->StreamFrom(at);
    ASSERT_NE(stream, nullptr);
    stream->SetHorizon(at + length);
    const std::uint64_t firstFrame = std::max<std::uint64_t>(1, at / FramePeriod);
    std::uint64_t nextFrame = firstFrame;
    std::int64_t nextSample = (at + UnitsPerSample - 1) / UnitsPerSample;
    const std::int64_t lastSample = std::min(at + length, whole_->End) / UnitsPerSample;
    platform::StreamEvent event;
    bool ended = false;
    while (!ended &&
           (nextSample < lastSample || static_cast<Time>(nextFrame) * FramePeriod <= at + length)) {
      ASSERT_TRUE(stream->Receive(event, 5000)) << "the stream stalled";
      switch (event.What) {
        case platform::StreamEvent::Kind::Frame:
          ASSERT_EQ(event.Frame->Number, nextFrame);
          ASSERT_EQ(HashFrame(event.Frame->Pixels(), event.Frame->Dac()),
                    whole_->Frames.at(nextFrame))
              << "frame " << nextFrame;
          ++nextFrame;
          break;
        case platform::StreamEvent::Kind::Audio: {
          ASSERT_EQ(event.At, nextSample * UnitsPerSample);
          const std::size_t count = event.Samples.size();
          ASSERT_LE(static_cast<std::size_t>(2 * nextSample) + count, whole_->Samples.size());
          ASSERT_TRUE(std::equal(event.Samples.begin(), event.Samples.end(),
                                 whole_->Samples.begin() + 2 * nextSample))
              << "audio from sample " << nextSample;
          nextSample += static_cast<std::int64_t>(count / 2);
          break;
        }
        case platform::StreamEvent::Kind::End:
          ASSERT_TRUE(event.Normal);
          EXPECT_EQ(event.At, whole_->End);
          ended = true;
          break;
      }
    }
    EXPECT_GT(nextFrame, firstFrame);
  }

  static platform::ShowProcesses* processes_;
  static WholeRun* whole_;
};

platform::ShowProcesses* Seeking::processes_ = nullptr;
WholeRun* Seeking::whole_ = nullptr;

Time SceneStart(const platform::ShowProcesses& processes, char letter) {
  for (const auto& scene : processes.Scenes()) {
    if (scene.Letter == letter) return scene.At;
  }
  ADD_FAILURE() << "no scene " << letter;
  return 0;
}

TEST_F(Seeking, TheScoutFindsWhatTheWholeRunShows) {
  EXPECT_EQ(processes_->EndTime(), whole_->End);
  EXPECT_TRUE(processes_->EndedNormally());
  ASSERT_EQ(processes_->Scenes().size(), 6u);
  EXPECT_EQ(processes_->Scenes()[0].At, 0);
  // A checkpoint for every stretch of the show, the first at its start.
  EXPECT_EQ(processes_->CheckpointCount(),
            static_cast<std::size_t>(whole_->End / platform::CheckpointSpacing + 1));
}

TEST_F(Seeking, AStreamFromAnyMomentIsTheWholeRunFromThere) {
  const Time d = SceneStart(*processes_, 'D'), f = SceneStart(*processes_, 'F');
  // In the order a viewer might seek: forward within a scene and across scenes, back within
  // a scene and across scenes, to the start, into the last pattern; each stream is dropped
  // part of the way through before the next is asked for.
  const Time seeks[] = {
      0,                                     // the start
      3 * Second + 70 * 1234,                // inside scene A, off the frame grid
      10 * Second,                           // forward within A, on a checkpoint
      d + 2 * FramePeriod,                   // forward across scenes, into D
      d + 5 * Second + 17 * UnitsPerSample,  // forward within D
      d + Second,                            // back within D
      5 * Second - UnitsPerSample,           // back across scenes, just before a checkpoint
      f + 3 * Second,                        // forward to F
      whole_->End - 2 * Second,              // into the last pattern
      0,                                     // back to the start again
  };
  for (const Time at : seeks) ExpectStreamMatches(at, Second / 2);
}

TEST_F(Seeking, AStreamRunsOnToTheEnd) {
  ExpectStreamMatches(whole_->End - 3 * Second, 4 * Second);
}

TEST_F(Seeking, AStreamHoldsAtItsHorizon) {
  auto stream = processes_->StreamFrom(20 * Second);
  ASSERT_NE(stream, nullptr);
  stream->SetHorizon(20 * Second + 10 * FramePeriod);
  platform::StreamEvent event;
  std::uint64_t last = 0;
  while (stream->Receive(event, 300)) {
    if (event.What == platform::StreamEvent::Kind::Frame) last = event.Frame->Number;
  }
  // Frames up to the horizon and no further, however long the viewer waits.
  EXPECT_EQ(last, 20 * 70 + 10u);
}

// A pipe nothing is written to: every process of the show below stops there, at its third
// retrace, until the test closes the write end.
int Stop[2] = {-1, -1};
void ShowThatStops() {
  close(Stop[1]);
  platform::SetMode(0x13);
  while (platform::Now() < 3 * FramePeriod) platform::Idle();
  char byte;
  [[maybe_unused]] const ssize_t got = read(Stop[0], &byte, 1);
}

TEST(ShowStart, AStreamFromTheStartIsThereOnceTheFirstCheckpointIs) {
  ASSERT_EQ(pipe(Stop), 0);
  BootVirtualMachine();
  platform::ShowProcesses processes;
  ASSERT_TRUE(processes.Start(ShowThatStops));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processes.CheckpointCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    processes.Update(100);
  }
  // The scout has told nothing past the start, and never will: the checkpoint there serves.
  ASSERT_EQ(processes.CheckpointCount(), 1u);
  EXPECT_EQ(processes.Progress(), 0);
  EXPECT_TRUE(processes.Covers(0));
  EXPECT_FALSE(processes.Covers(1));
  auto stream = processes.StreamFrom(0);
  ASSERT_NE(stream, nullptr);
  stream->SetHorizon(2 * FramePeriod);
  platform::StreamEvent event;
  std::vector<std::uint64_t> frames;
  while (frames.size() < 2 && stream->Receive(event, 2000)) {
    if (event.What == platform::StreamEvent::Kind::Frame) frames.push_back(event.Frame->Number);
  }
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{1, 2}));
  close(Stop[1]);
  stream.reset();
  processes.Stop();
  close(Stop[0]);
}

}  // namespace
