// "Phase Dist Osc": waveforms made by bending the phase at which one band-limited cosine table
// (CosineBank, amplitude 0.5) is read.
//
// - Shaped waves (Saw, Square, Pulse, Dbl Sine, Saw-Pulse): a piecewise-linear transfer function
//   maps the phase F (0..1) to a table phase. Breakpoint {x, y, k} sits at phase x + D k for the
//   depth D ("Modulation Depth", held to 0..0.97) with the transfer value y, so at depth 0 the
//   breakpoints lie on the straight line (a plain cosine; Dbl Sine two cycles) and rising depth
//   squeezes the cosine's cycle into ever shorter parts of the period.
// - Resonant waves (Reso1..3): the cosine is read at F x (10 D + 1) (up to 10.7 cycles a period)
//   and windowed by the transfer value A of breakpoints {x, -, A} at fixed phases: the output is
//   0.5 - 0.5 A + A x cosine, fading to the cosine's top where the window is 0.
// - "Wave1" plays every cycle; with "Wave2" set, cycles alternate Wave1, Wave2, Wave1, ...
// - A one-pole high-pass (corner near 7 Hz at every rate) takes the DC off: out = n - s, then
//   s += t (n - s) with t = 2 sin(7 pi / rate), set at Open from the module's own engine.
// - Pitch: 1 V per octave through the engine's "osc pitch lookup", or 1 V per kHz. Above the
//   cosine table's largest increment (0.4454 x the rate) the module writes exact zeros until the
//   pitch comes down; a streaming pitch that crosses the limit switches at the next run.
//
// One process function per pitch state (held, streaming at 1 V/oct, streaming at 1 V/kHz), per
// state of the depth (held: the breakpoints' positions and slopes are made once per run; or
// streaming) and per kind of the wave slots (all shaped, all resonant, mixed), plus the two
// silent forms. The per-sample steps (PdStep, PdStepHeldDepth) are inline kernels over the plain
// state PdState, ready for the group road; both do the same arithmetic on the same values.
//
// Open fills the engine's pitch lookup and reaches the process-wide cosine bank (built once per
// process on first use): set-up. Everything else runs on the audio thread and never allocates.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "engine/float_to_int.h"
#include "kit/module_kit.h"
#include "modules/signal/wavetable.h"

// A breakpoint of a wave slot's transfer function. Shaped waves: at phase x + D k, value y.
// Resonant waves: at phase x, window value k (y is stored equal to x and not used).
struct PdBreakpoint {
  float x;
  float y;
  float k;
};

// The transfer functions of the two wave slots, one after the other.
struct PdShapes {
  // Room for the two longest shapes (Square, six breakpoints each).
  static constexpr int kMaxBreakpoints = 12;
  PdBreakpoint points[kMaxBreakpoints] = {};
  // The first breakpoint of slot 0 and of slot 1; a 0 after slot 0 ends the list (Wave2 None).
  int starts[3] = {0, 0, 0};
  bool resonant[2] = {false, false};
};

struct PdState {
  std::uint32_t phase = 0;
  float dc = 0.0f;     // s: the high-pass filter's running mean of n
  int slot = 0;        // the wave slot playing in this cycle
  int breakpoint = 0;  // the breakpoint at or before the phase; kept between samples and cycles
};

// The depth held to 0..0.97, NaN as 0.
inline float PdDepth(float depth) noexcept {
  if (!(depth > 0.0f)) depth = 0.0f;
  if (!(depth < 0.97f)) depth = 0.97f;
  return depth;
}

// The phase's top 23 bits as a fraction: 0 <= f < 1.
inline float PdPhaseFraction(std::uint32_t phase) noexcept {
  return std::bit_cast<float>(0x3F800000u | (phase >> 9)) - 1.0f;
}

// The breakpoints' positions, values and segment slopes at one depth: what a held depth makes
// constant for a whole run. Slope j belongs to the segment from breakpoint j to j + 1.
struct PdSegments {
  float position[PdShapes::kMaxBreakpoints] = {};
  float value[PdShapes::kMaxBreakpoints] = {};
  float slope[PdShapes::kMaxBreakpoints] = {};
  float resonant_scale = 1.0f;  // 10 D + 1: cosine cycles per period of the resonant waves
  float depth = -1.0f;          // the held depth these were made for
};

// Positions x + D k (shaped) or x (resonant), values y or k, and the slopes between them (0 for
// a segment of no width, which the search never lands on).
inline void PdMakeSegments(PdSegments& out, const PdShapes& shapes, float depth) noexcept {
  const float d = PdDepth(depth);
  out.depth = d;
  out.resonant_scale = d * 10.0f + 1.0f;
  for (int j = 0; j < PdShapes::kMaxBreakpoints; ++j) {
    const bool second_slot = shapes.starts[1] != 0 && j >= shapes.starts[1];
    const bool resonant = shapes.resonant[second_slot ? 1 : 0];
    const PdBreakpoint& p = shapes.points[j];
    out.position[j] = resonant ? p.x : p.x + d * p.k;
    out.value[j] = resonant ? p.k : p.y;
  }
  for (int j = 0; j + 1 < PdShapes::kMaxBreakpoints; ++j) {
    const float width = out.position[j + 1] - out.position[j];
    out.slope[j] = width > 0.0f ? (out.value[j + 1] - out.value[j]) / width : 0.0f;
  }
}

// What follows the transfer value v: the table read (at v for the shaped waves, at the phase
// times `resonant_scale` for the resonant ones), the window, the high-pass, then the phase step
// and, when the phase wraps, the next slot. p x 2^32 reaches 2^32 on the flat tops (p = 1), 2^33
// on Dbl Sine and about 4.6e10 on the resonant waves: converted through 64 bits and wrapped.
inline float PdFinish(PdState& s, const PdShapes& shapes, const float* table, float t,
                      std::uint32_t step, float f, float v, float resonant_scale,
                      bool resonant) noexcept {
  const float table_phase = resonant ? f * resonant_scale : v;
  const float m = WavetableRead(table, TruncateWrap32(table_phase * 4294967296.0f));
  const float n = resonant ? (0.5f - 0.5f * v) + v * m : m;
  const float out = n - s.dc;
  s.dc = s.dc + t * (n - s.dc);
  const std::uint32_t before = s.phase;
  s.phase += step;
  if (s.phase < before) {
    ++s.slot;
    if (s.slot > 2 || shapes.starts[s.slot] == 0) {
      s.slot = 0;
      s.breakpoint = 0;
    } else {
      s.breakpoint = shapes.starts[s.slot];
    }
  }
  return out;
}

// One sample at a depth of its own: the segment of the phase (positions at this depth), the
// transfer value, then PdFinish. `resonant` is the current slot's kind. Every slot starts at
// position 0 and ends at 1, so the search stays inside the slot.
inline float PdStep(PdState& s, const PdShapes& shapes, const float* table, float depth_in, float t,
                    std::uint32_t step, bool resonant) noexcept {
  const float d = PdDepth(depth_in);
  const float f = PdPhaseFraction(s.phase);
  const PdBreakpoint* p = shapes.points;
  auto position = [&](int j) { return resonant ? p[j].x : p[j].x + d * p[j].k; };
  int j = s.breakpoint;
  while (position(j + 1) <= f) ++j;
  while (position(j) > f) --j;
  s.breakpoint = j;
  const float x0 = position(j);
  const float v0 = resonant ? p[j].k : p[j].y;
  const float v1 = resonant ? p[j + 1].k : p[j + 1].y;
  const float slope = (v1 - v0) / (position(j + 1) - x0);
  const float v = v0 + slope * (f - x0);
  return PdFinish(s, shapes, table, t, step, f, v, d * 10.0f + 1.0f, resonant);
}

// The same sample at a held depth, from the segments made for it: the same arithmetic on the
// same values, so the same bits.
inline float PdStepHeldDepth(PdState& s, const PdShapes& shapes, const PdSegments& segments,
                             const float* table, float t, std::uint32_t step,
                             bool resonant) noexcept {
  const float f = PdPhaseFraction(s.phase);
  const float* position = segments.position;
  int j = s.breakpoint;
  while (position[j + 1] <= f) ++j;
  while (position[j] > f) --j;
  s.breakpoint = j;
  const float v = segments.value[j] + segments.slope[j] * (f - position[j]);
  return PdFinish(s, shapes, table, t, step, f, v, segments.resonant_scale, resonant);
}

class ug_oscillator_pd : public kit::Module<ug_oscillator_pd> {
 public:
  enum PinId {
    kPitch = 0,
    kDepth = 1,
    kAudioOut = 2,
    kWave1 = 3,
    kWave2 = 4,
    kFreqScale = 5,
  };
  enum Shape : std::int16_t {
    kNone = -1,
    kSaw = 0,
    kSquare = 1,
    kPulse = 2,
    kDblSine = 3,
    kSawPulse = 4,
    kReso1 = 5,
    kReso2 = 6,
    kReso3 = 7,
  };
  // What the wave slots hold: the process functions are chosen by it.
  enum Kind { kShaped = 0, kResonant = 1, kMixed = 2 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Writes the breakpoints of "Wave1" (slot 0) and of "Wave2" (slot 1, unless None) and starts
  // again at slot 0, breakpoint 0. An unknown "Wave1" plays Saw; an unknown "Wave2" is None.
  void BuildShapes();
  // The increment of a pitch (1 V/oct or 1 V/kHz); sets `silent` when it is above the cosine
  // table's largest increment, and chooses the process anew when that changed.
  std::uint32_t PitchToIncrement(float pitch);
  void ChooseProcess();

  // Process functions.
  enum class PitchMode { kHeld, kOctave, kKilohertz };
  template <Kind kKind, PitchMode kPitchMode, bool kDepthStreams>
  void Generate(int buffer_offset, int sample_count);
  void ProcessSilent(int buffer_offset, int sample_count);
  void ProcessSilentStreaming(int buffer_offset, int sample_count);

  // For tests and benchmarks.
  const PdState& State() const { return state_; }
  const PdShapes& Shapes() const { return shapes_; }
  std::uint32_t Increment() const { return increment_; }
  bool IsSilent() const { return silent_; }
  float DcCoefficient() const { return t_; }

 private:
  std::uint32_t ConvertPitch(float pitch) const noexcept;

  template <Kind kKind, PitchMode kPitchMode>
  void PickDepthForm(bool depth_streams);

  PdState state_;
  PdShapes shapes_;
  PdSegments segments_;  // at the depth last held; remade when the shapes or the depth change
  Kind kind_ = kShaped;
  std::uint32_t increment_ = 0;
  std::uint32_t max_increment_ = 0xFFFFFFFFu;  // the cosine table's
  bool silent_ = false;
  float t_ = 0.0f;  // the high-pass coefficient of this module's engine rate
  float sample_rate_ = 0.0f;
  const float* table_data_ = nullptr;
  const std::int32_t* pitch_lookup_ = nullptr;
  ULookup_Integer own_pitch_lookup_;  // only when the engine has no shared tables
  std::int16_t wave1_ = kSaw;
  std::int16_t wave2_ = kSaw;
  std::int16_t freq_scale_ = 0;

  float* pitch_ = nullptr;
  float* depth_ = nullptr;
  float* out_ = nullptr;
  // What an input without a signal reads.
  std::vector<float> zeros_;
};
