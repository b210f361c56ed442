/*
 * Tests the music's playback position against thresholds, either blocking until they hold or
 * answering once for a frame loop. Each public test goes through Holds, then reports a miss
 * through Failed or a success through Passed. Those two share Waiting, the last failure told to
 * the machine, so a success has to clear it before the next test starts. Successes also go to the
 * timeline.
 */
#include "sync/position.h"

#include <cstdio>
#include <string>

#include "machine/machine.h"

namespace {

const char* FieldName(Pos field) {
  switch (field) {
    case Pos::NextOrder:
      return "NextOrder";
    case Pos::Order:
      return "Order";
    case Pos::NextRow:
      return "NextRow";
    case Pos::Row:
      return "Row";
  }
  return "?";
}

// At or past the value counts, so a position that jumps from row 15 to row 17 still satisfies a
// test for row 16.
bool Holds(Pos field, std::uint16_t value) {
  return ReadPosition(field) >= value;
}

// The place of a test as the timeline writes it: the file with its folder, and the line.
std::string Place(const std::source_location& where) {
  std::string file = where.file_name();
  if (const auto slash = file.rfind('/'); slash != std::string::npos) {
    // Searching from just before the last slash finds the one ahead of the folder:
    // "/src/show/a.cpp" gives "show/a.cpp". With a single folder, as in "show/a.cpp", none is
    // found and the path stays whole.
    const auto parent = file.rfind('/', slash - 1);
    file = file.substr(parent == std::string::npos ? 0 : parent + 1);
  }
  return file + ":" + std::to_string(where.line());
}

// One timeline line: frame, time, position, and the test with the place that made it.
void Log(const std::string& test, const std::source_location& where) {
  if (!platform::TimelineEnabled()) return;
  const MusicPositionRecord& p = platform::MusicPosition();
  char line[320];
  // snprintf cuts a line that would overflow the buffer and still ends it with a zero.
  std::snprintf(line, sizeof line, "%6llu %9.4f  order %2u/%2u row %2u/%2u  %s  %s",
                static_cast<unsigned long long>(platform::FrameNumber()),
                platform::Seconds(platform::Now()), p.Order, p.NextOrder, p.Row, p.NextRow,
                test.c_str(), Place(where).c_str());
  platform::WriteTimeline(line);
}

std::string Describe(const char* kind, Pos field, std::uint16_t value) {
  return std::string(kind) + " " + FieldName(field) + ">=" + std::to_string(value);
}

std::string Describe(const char* kind, Pos a, std::uint16_t av, Pos b, std::uint16_t bv) {
  return Describe(kind, a, av) + " " + FieldName(b) + ">=" + std::to_string(bv);
}

// The test the show waits on, told to the machine when it changes: a failed pass of the same
// test, again and again, costs a comparison.
struct Pending {
  const char* Kind = nullptr;
  Pos A{}, B{};
  std::uint16_t Av = 0, Bv = 0;
  // Tells Failed whether B and Bv count; a single test leaves them at NextOrder and 0, which would
  // otherwise read as a second condition.
  bool Two = false;
  // Compared as a pointer, not as text.
  const char* File = nullptr;
  std::uint_least32_t Line = 0;
  bool operator==(const Pending&) const = default;
};
Pending Waiting;

void Failed(const Pending& test, const std::source_location& where) {
  if (test == Waiting) return;
  Waiting = test;
  platform::SetWaitingTest(test.Two ? Describe(test.Kind, test.A, test.Av, test.B, test.Bv)
                                    : Describe(test.Kind, test.A, test.Av),
                           Place(where));
}

void Passed(const std::string& test, const std::source_location& where) {
  Log(test, where);
  // Back to a null Kind, which no real test has, so the same test failing again later is reported
  // anew.
  Waiting = {};
  platform::SetWaitingTest({}, {});
}

}  // namespace

std::uint16_t ReadPosition(Pos field) {
  const MusicPositionRecord& p = platform::MusicPosition();
  switch (field) {
    case Pos::NextOrder:
      return p.NextOrder;
    case Pos::Order:
      return p.Order;
    case Pos::NextRow:
      return p.NextRow;
    case Pos::Row:
      return p.Row;
  }
  return 0;
}

void WaitUntil(Pos field, std::uint16_t value, std::source_location where) {
  if (!Holds(field, value)) {
    Failed({"wait", field, {}, value, 0, false, where.file_name(), where.line()}, where);
    while (!Holds(field, value)) platform::Idle();
  }
  Passed(Describe("wait", field, value), where);
}

void WaitUntil(Pos a, std::uint16_t av, Pos b, std::uint16_t bv, std::source_location where) {
  // Both fields are read afresh on each pass, so they must hold together in one pass.
  if (!(Holds(a, av) && Holds(b, bv))) {
    Failed({"wait", a, b, av, bv, true, where.file_name(), where.line()}, where);
    while (!(Holds(a, av) && Holds(b, bv))) platform::Idle();
  }
  Passed(Describe("wait", a, av, b, bv), where);
}

// Unlike WaitUntil, a miss returns at once without calling Idle; the caller's loop decides what
// happens between passes.
bool Reached(Pos field, std::uint16_t value, std::source_location where) {
  if (!Holds(field, value)) {
    Failed({"loop", field, {}, value, 0, false, where.file_name(), where.line()}, where);
    return false;
  }
  Passed(Describe("loop", field, value), where);
  return true;
}

bool Reached(Pos a, std::uint16_t av, Pos b, std::uint16_t bv, std::source_location where) {
  if (!(Holds(a, av) && Holds(b, bv))) {
    Failed({"loop", a, b, av, bv, true, where.file_name(), where.line()}, where);
    return false;
  }
  Passed(Describe("loop", a, av, b, bv), where);
  return true;
}
