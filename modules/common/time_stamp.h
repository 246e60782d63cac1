// The time stamp that the consoles of "Monitor" (meters) and "MIDI Monitor" (MIDI) print before a
// line.
//
// Any thread; never allocates.
#pragma once

#include <cstddef>
#include <span>

#include "engine/sample_time.h"

// The console's time stamp of sample `time` at `sample_rate`: "m:ss+sssss " (minutes, seconds,
// the sample within the second) written into `buffer`; answers the length. The rate is
// truncated and taken as at least 1. Never allocates.
std::size_t FormatTimeStamp(std::span<char> buffer, SampleTime time, float sample_rate);
