// Pitch and level measurements of rendered audio for the host tests.
#pragma once

#include <span>

namespace wvtest {

// The fundamental in Hz from the normalised autocorrelation (40 Hz to 2 kHz): the shortest lag
// whose correlation reaches 90% of the best one, refined by a parabola through its neighbours.
// Answers 0 for silence.
double EstimatePitch(std::span<const float> samples, double rate);

// The MIDI key nearest to `hz` (A4 = 440 Hz = key 69); -1 for no pitch. Kars, a plucked-string
// model, runs up to a third of a semitone flat, so tests compare keys, not hertz.
int NearestKey(double hz);

double Rms(std::span<const float> samples);

}  // namespace wvtest
