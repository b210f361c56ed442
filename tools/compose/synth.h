// The module's six instruments, synthesized as 8-bit signed sample data.
//
// Everything is computed with plain IEEE arithmetic (own sine, own noise, envelopes by
// repeated multiplication), so the bytes do not depend on the C library's maths.
#pragma once

#include <cstdint>
#include <vector>

namespace synth {

using Wave = std::vector<std::int8_t>;

// Playback rate of a sample at Amiga period `period` (PAL clock).
double RateOfPeriod(int period);

// Each instrument has the exact length the module's layout gives it. Pitched ones repeat a
// cycle of 32 bytes (bass: 64), so note C-2 sounds at about 259 Hz (bass: 130 Hz).
Wave Kick(int length);   // pitch-swept sine thump with a click, meant for C-2
Wave Snare(int length);  // tone body and noise, meant for C-3
Wave HiHat(int length);  // metallic high noise, meant for A-3; low notes make a crash
Wave Bass(int length);   // saw-like with a closing filter, cycle 64
Wave Stab(int length);   // bright pulse with a decay, for arpeggios and stabs
// Bright attack, then a sustained pair of detuned saws looping from loopStart to the end.
Wave Lead(int length, int loopStart);

}  // namespace synth
