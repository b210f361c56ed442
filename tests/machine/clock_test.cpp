// The steady clock in the machine's time units: exact both ways, also far past the hour at
// which a product of nanoseconds and units per second leaves 64 bits (a viewer that loops
// or stays paused that long).
#include <gtest/gtest.h>

#include <chrono>

#include "machine/machine.h"

namespace {

using platform::FramePeriod;
using platform::SpanOf;
using platform::Time;
using platform::TimeOf;
using platform::TimeUnitsPerSecond;

TEST(Clock, SpansOfTheSteadyClockAreExactForWeeks) {
  using std::chrono::hours;
  using std::chrono::nanoseconds;
  for (const hours span : {hours(1), hours(24 * 7)}) {
    EXPECT_EQ(TimeOf(span), span.count() * 3600 * TimeUnitsPerSecond);
    EXPECT_EQ(SpanOf(span.count() * 3600 * TimeUnitsPerSecond), span);
  }
  // A frame is 14,285,714.28 ns: cut to the nanosecond, as a unit is cut from nanoseconds.
  EXPECT_EQ(SpanOf(FramePeriod), nanoseconds(14'285'714));
  EXPECT_EQ(TimeOf(nanoseconds(14'285'715)), FramePeriod);
  EXPECT_EQ(TimeOf(nanoseconds(14'285'714)), FramePeriod - 1);
}

}  // namespace
