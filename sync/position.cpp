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

bool Holds(Pos field, std::uint16_t value) {
  return ReadPosition(field) >= value;
}

// One timeline line: frame, time, position, and the test with the place that made it.
void Log(const std::string& test, const std::source_location& where) {
  if (!platform::TimelineEnabled()) return;
  const MusicPositionRecord& p = platform::MusicPosition();
  std::string file = where.file_name();
  if (const auto slash = file.rfind('/'); slash != std::string::npos) {
    const auto parent = file.rfind('/', slash - 1);
    file = file.substr(parent == std::string::npos ? 0 : parent + 1);
  }
  char line[320];
  std::snprintf(line, sizeof line, "%6llu %9.4f  order %2u/%2u row %2u/%2u  %s  %s:%u",
                static_cast<unsigned long long>(platform::FrameNumber()),
                platform::Seconds(platform::Now()), p.Order, p.NextOrder, p.Row, p.NextRow,
                test.c_str(), file.c_str(), static_cast<unsigned>(where.line()));
  platform::WriteTimeline(line);
}

std::string Describe(const char* kind, Pos field, std::uint16_t value) {
  return std::string(kind) + " " + FieldName(field) + ">=" + std::to_string(value);
}

std::string Describe(const char* kind, Pos a, std::uint16_t av, Pos b, std::uint16_t bv) {
  return Describe(kind, a, av) + " " + FieldName(b) + ">=" + std::to_string(bv);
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
  while (!Holds(field, value)) platform::Idle();
  Log(Describe("wait", field, value), where);
}

void WaitUntil(Pos a, std::uint16_t av, Pos b, std::uint16_t bv, std::source_location where) {
  while (!(Holds(a, av) && Holds(b, bv))) platform::Idle();
  Log(Describe("wait", a, av, b, bv), where);
}

bool Reached(Pos field, std::uint16_t value, std::source_location where) {
  if (!Holds(field, value)) return false;
  Log(Describe("loop", field, value), where);
  return true;
}

bool Reached(Pos a, std::uint16_t av, Pos b, std::uint16_t bv, std::source_location where) {
  if (!(Holds(a, av) && Holds(b, bv))) return false;
  Log(Describe("loop", a, av, b, bv), where);
  return true;
}
