// Engine sample times.
//
// Sample times are signed 64-bit: a 32-bit clock wraps within hours at high sample rates, and a
// signed type leaves room for the "not yet" and "held" sentinels without colliding with a real
// time. Interfaces that carry 32 bits take the low 32 bits.
#pragma once

#include <cstdint>
#include <limits>

using SampleTime = std::int64_t;

// A time no engine reaches: a voice's release time while its key is held.
inline constexpr SampleTime kTimeHeld = std::numeric_limits<SampleTime>::max();
