// One sample of the oscillator's table generators over a small plain state: the per-clone
// process functions of "Oscillator" and its group form (clones side by side in SIMD lanes) run
// this same arithmetic, so both give the same bits.
//
// A generator reads its table at the phase and then advances the phase by the step of that
// sample (the increment, plus the change of the phase-modulation offset when "Phase Mod"
// streams). All phase arithmetic is modulo 2^32.
#pragma once

#include <cstdint>

#include "engine/float_to_int.h"
#include "modules/signal/wavetable.h"

struct OscillatorState {
  std::uint32_t phase = 0;
  // The phase-modulation offset applied at the last sample, in 2^-32 cycles.
  std::int32_t pm_offset = 0;
};

// pm x depth cycles in 2^-32 units: single(pm x depth x 2^32), truncated through 64 bits and
// taken modulo 2^32, NaN as 0 (0.5 x 1.0 is half a cycle, 0x80000000).
inline std::int32_t PhaseModOffset(float pm, float depth) noexcept {
  return static_cast<std::int32_t>(TruncateWrap32(pm * depth * 4294967296.0f));
}

// The phase distance between the two saw reads of the pulse: single((1 - w) x 2^31) for the
// width w (1.0 = 10 V) held to -0.99..0.99, NaN as -0.99. Its high part lasts offset / 2^32 of
// the cycle: 0.005 at w = 0.99, a square at 0, 0.995 at -0.99.
inline std::uint32_t PulseOffset(float width) noexcept {
  if (!(width > -0.99f)) width = -0.99f;
  if (!(width < 0.99f)) width = 0.99f;
  return TruncateWrap32((1.0f - width) * 2147483648.0f);
}

// Sine, Saw and Triangle: the table at the phase.
inline float WaveStep(OscillatorState& s, const float* table, std::uint32_t step) noexcept {
  const float out = WavetableRead(table, s.phase);
  s.phase += step;
  return out;
}

// Ramp: exactly minus the saw.
inline float RampStep(OscillatorState& s, const float* table, std::uint32_t step) noexcept {
  return -WaveStep(s, table, step);
}

// Pulse: two saw reads `offset` apart.
inline float PulseStep(OscillatorState& s, const float* table, std::uint32_t step,
                       std::uint32_t offset) noexcept {
  const float out = PulseRead(table, s.phase, offset);
  s.phase += step;
  return out;
}

// After a sample, while "Phase Mod" streams: the phase moves by the old offset less the new, so
// the phase read is the free-running phase less pm x depth cycles, one sample late.
inline void PhaseModStep(OscillatorState& s, float pm, float depth) noexcept {
  const std::int32_t offset = PhaseModOffset(pm, depth);
  s.phase += static_cast<std::uint32_t>(s.pm_offset) - static_cast<std::uint32_t>(offset);
  s.pm_offset = offset;
}
