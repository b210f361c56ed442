// The show's only clock: the music's playback position. Scenes wait for an order position
// or a row with these tests; a test that fails lets the machine's clock move on to its
// next event instead of spinning.
#pragma once

#include <cstdint>
#include <source_location>

#include "machine/sound.h"

using platform::MusicPositionRecord;

enum class Pos : std::uint8_t { NextOrder, Order, NextRow, Row };

// One 16-bit read of a field of MusicPosition.
std::uint16_t ReadPosition(Pos field);

// Form 1: wait until field >= value.
void WaitUntil(Pos field, std::uint16_t value,
               std::source_location where = std::source_location::current());
// Form 2: wait until a >= av and b >= bv; each pass reads a first and reads b only when
// a's test holds.
void WaitUntil(Pos a, std::uint16_t av, Pos b, std::uint16_t bv,
               std::source_location where = std::source_location::current());

// One pass of a test, for the end tests of frame loops (form 3).
bool Reached(Pos field, std::uint16_t value,
             std::source_location where = std::source_location::current());
bool Reached(Pos a, std::uint16_t av, Pos b, std::uint16_t bv,
             std::source_location where = std::source_location::current());
