// Watching the glass-cube scene run on the virtual clock: what every frame shows outside
// the glass, the shades inside it, and the frames at which the phases begin and end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/sound.h"
#include "scenes/glass_cubes.h"
#include "tests/scenes/glass_fixture.h"
#include "tests/support/harness.h"

namespace glass_watch {

using platform::MusicPositionRecord;

// The frame that a retrace shows: the scene's phase and counter when it was drawn, and the
// music position at the retrace before, when the phase's end test for it was made.
struct ShownFrame {
  std::uint64_t Number;
  int Phase;
  int T;
  MusicPositionRecord Tested;
};

struct Snapshot {
  int Phase, T;
  std::string Path;
};

struct SceneRun {
  std::vector<ShownFrame> Frames;  // frames of the scene, in order
  std::vector<std::string> Faults;
  std::uint64_t ReturnFrame = 0;
  MusicPositionRecord AtReturn;
  float CubeAHalfSize = 0;
  std::vector<Snapshot> Snapshots;  // frames to save as PNG
  bool Watching = true;
  // The frame being made at the last retrace, and the position at that retrace.
  int PendingPhase = 0, PendingT = 0;
  MusicPositionRecord PendingTested, Previous;
};

inline bool Holds(const MusicPositionRecord& p, int nextOrder, int nextRow) {
  return p.NextOrder >= nextOrder && p.NextRow >= nextRow;
}

// The end test of phases 3, 4, 7 and 8.
inline bool EndHolds(int phase, const MusicPositionRecord& p) {
  switch (phase) {
    case 3:
      return Holds(p, 5, 16);
    case 4:
      return Holds(p, 5, 32);
    case 7:
      return Holds(p, 8, 32);
    case 8:
      return Holds(p, 8, 56);
  }
  return false;
}

// Outside the crossings of its frame a row shows the plain picture; inside, nothing is
// darker than shade 3. No row has more crossings than the two cubes can give.
inline void CheckFrame(const CapturedFrame& f, std::vector<std::string>& faults) {
  for (int y = 0; y < 200 && faults.size() < 20; ++y) {
    const std::uint8_t* row = f.Pixels + 320 * y;
    const int n = PrevCrossingCount[y];
    // Each cube crosses a row at most 6 times; a row has room for 16.
    if (n > 12) faults.push_back("row " + std::to_string(y) + " has " + std::to_string(n));
    const int first = n ? PrevCrossings[y][0].X : 320;
    const int last = n ? PrevCrossings[y][n - 1].X : -1;
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t plain = PlainPixel(static_cast<std::uint16_t>(320 * y + x));
      const bool glass = x >= first && x <= last;
      if ((!glass && row[x] != plain) || (glass && (row[x] & 15) < 3)) {
        faults.push_back("frame " + std::to_string(f.Number) + " row " + std::to_string(y) +
                         " column " + std::to_string(x) + (glass ? " too dark" : " not plain"));
        break;
      }
    }
  }
}

// Boots the machine with a sink that records and checks every frame of the scene once
// run.Watching is set, and saves the frames asked for.
inline void WatchScene(SceneRun& run) {
  BootVirtualMachine([&run](const CapturedFrame& f) {
    if (!run.Watching) return;
    // What is on screen now was drawn in the frame that was being made at the last retrace.
    if (run.PendingPhase != 0) {
      run.Frames.push_back({f.Number, run.PendingPhase, run.PendingT, run.PendingTested});
      for (const Snapshot& s : run.Snapshots) {
        if (s.Phase == run.PendingPhase && s.T == run.PendingT) {
          EXPECT_TRUE(SaveFramePng(s.Path.c_str(), f.Pixels, f.Dac)) << s.Path;
        }
      }
    }
    CheckFrame(f, run.Faults);
    // The scene waits for this retrace in the frame it is making now; it made that frame's
    // end test when the retrace before ended.
    run.PendingPhase = GlassPhase;
    run.PendingT = GlassFrameCounter;
    run.PendingTested = run.Previous;
    run.Previous = f.Position;
  });
}

struct PhaseSpan {
  std::uint64_t First = 0, Last = 0;
  int FirstT = -1, LastT = -1, Count = 0;
  MusicPositionRecord Start;
};

// Checks the order of phases, their frame counts and counters, and that each tested phase
// ends at the first frame whose test holds.
inline std::vector<PhaseSpan> CheckPhases(const SceneRun& run) {
  std::vector<PhaseSpan> spans(9);
  int phase = 0, lastT = -1;
  for (const ShownFrame& f : run.Frames) {
    EXPECT_GE(f.Phase, phase) << "frame " << f.Number;
    PhaseSpan& s = spans[f.Phase];
    if (s.Count == 0) {
      s.First = f.Number;
      s.FirstT = f.T;
      s.Start = f.Tested;
      // The phases before this one that are still pending have ended by now.
      for (int p = phase; p < f.Phase; ++p) {
        if (p == 3 || p == 4 || p == 7) {
          EXPECT_TRUE(EndHolds(p, f.Tested)) << "phase " << p << " ends too early";
        }
      }
    } else {
      EXPECT_EQ(f.Number, s.Last + 1) << "frames of phase " << f.Phase << " not consecutive";
      EXPECT_EQ(f.T, lastT + 1) << "frame " << f.Number;
    }
    if (f.Phase == 3 || f.Phase == 4 || f.Phase >= 7) {
      EXPECT_FALSE(EndHolds(f.Phase, f.Tested)) << "phase " << f.Phase << " runs too long";
    }
    s.Last = f.Number;
    s.LastT = f.T;
    ++s.Count;
    phase = f.Phase;
    lastT = f.T;
  }
  EXPECT_TRUE(EndHolds(8, run.AtReturn));
  const int B = spans[5].FirstT;
  EXPECT_EQ(spans[1].Count, 50);
  EXPECT_EQ(spans[1].FirstT, 0);
  EXPECT_EQ(spans[2].Count, 50);
  EXPECT_EQ(spans[2].FirstT, 50);
  EXPECT_EQ(spans[3].Count == 0 ? 100 : spans[3].FirstT, 100);
  EXPECT_EQ(spans[5].Count, 50);
  EXPECT_EQ(spans[6].Count, 50);
  EXPECT_EQ(spans[6].FirstT, B + 50);
  // Phase 7 starts again at the last counter of phase 6.
  if (spans[7].Count) {
    EXPECT_EQ(spans[7].FirstT, B + 99);
  }
  // Cube A shrinks in at most the first 100 frames of phase 4.
  const int shrinks = std::min(spans[4].Count, 100);
  EXPECT_NEAR(run.CubeAHalfSize, 2.1 * std::pow(0.995, shrinks), 1e-4);
  return spans;
}

inline void Report(const char* title, const std::vector<PhaseSpan>& spans, const SceneRun& run) {
  std::printf("%s\n", title);
  for (int p = 1; p <= 8; ++p) {
    const PhaseSpan& s = spans[p];
    if (s.Count == 0) {
      std::printf("  phase %d: no frame\n", p);
      continue;
    }
    std::printf("  phase %d: frames %llu-%llu (%d), t %d-%d, tested at order %u row %u/%u\n", p,
                static_cast<unsigned long long>(s.First), static_cast<unsigned long long>(s.Last),
                s.Count, s.FirstT, s.LastT, s.Start.Order, s.Start.Row, s.Start.NextRow);
  }
  std::printf("  returns at frame %llu, order %u row %u\n",
              static_cast<unsigned long long>(run.ReturnFrame), run.AtReturn.Order,
              run.AtReturn.Row);
}

// Notes how the scene ended, shows its last frame, and releases ScreenBuffer and the machine.
inline void Finish(SceneRun& run) {
  run.ReturnFrame = platform::FrameNumber();
  run.AtReturn = platform::MusicPosition();
  run.CubeAHalfSize = ObjectPoints[1].x;
  WaitRetrace();  // shows the last frame to the sink
  ReleaseGlassFixture();
  platform::Shutdown();
}

}  // namespace glass_watch
