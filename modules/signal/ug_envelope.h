// The envelope bases: every envelope module ("ADSR", the eight-stage and multistage envelopes)
// turns a gate into a control signal made of straight-line segments.
//
// ug_envelope_base is the segment machine. A gate rise (above 0) starts segment 0 from the level
// the envelope has now; each segment ramps to its target and the next one begins; the sustain
// segment holds its target while the gate stays high; a fall at the sustain segment runs the
// segments after it, a fall anywhere else goes straight to the end segment, which ramps to 0 and
// rests there. While the gate holds a value the process function is RunSegments; while it
// streams, ScanGate finds each edge at its exact sample. Inside either, the segment function of
// the running segment writes the samples and may end its segment early, so several segments can
// share one run. At rest the envelope writes its static output for one sub-block and then leaves
// the run list until an event wakes it.
//
// ug_envelope takes each segment's rate and target level from pins, with EnvelopeTimeLaw turning
// a rate voltage into a per-sample increment. A subclass sets the sustain and end segments and
// the static levels in its constructor, binds the rate and level pins in its Open before it
// calls ug_envelope_base::Open, and declares audio pins named "Gate", "Overall Level" (inputs)
// and "Signal Out" (output), which the base finds by name.
//
// All Sound Off (UET_SOUND_OFF, from the voice list), in every envelope ("ADSR", "8 Stage Env",
// "Multistage Env"): the envelope counts as released and falls from its present level to 0 in
// kSoundOffSeconds (5 ms), whatever its release or its end segment's level, so the voice is silent
// at once without a click; the gate's later fall changes nothing, and its next rise starts a note
// as usual. Each BeginSegment plans that fall through PlanSoundOffFall.
//
// Output = level x "Overall Level" (1.0 = 10 V). The ramps whose pins all hold values plan their
// length once (a count of samples); a ramp with a streaming rate or target computes each sample
// and ends where the level reaches the target.
//
// The counted ramps' per-sample steps are the inline kernels below, over plain values, so that
// voices computed together in SIMD lanes run exactly the same arithmetic. RunSegments has a group
// form, RunSegmentsLanes: clones of one envelope that are in a counted ramp with at least the
// run's length to go step together in lanes (kit/lanes.h), then each does its ramp's
// bookkeeping; every other clone runs RunSegments on its own. Every envelope on this base gets
// it: the base's SetProcess attaches the group form whenever RunSegments is chosen.
//
// Audio thread once open (Open itself runs while the engine starts); never allocates while
// running.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/ug_control.h"

// One step per sample of the all-static ramp: out[i] = scaled level += scaled increment (the
// product of level and overall level is accumulated, one addition per sample).
inline void StepStaticRamp(float& scaled_level, float scaled_increment, float* out, int count) {
  float value = scaled_level;
  for (int i = 0; i < count; ++i) {
    value += scaled_increment;
    out[i] = value;
  }
  scaled_level = value;
}

// One step per sample of the counted ramp under a streaming overall level:
// level += rate; out[i] = level x overall[i].
inline void StepCountedRamp(float& level, float rate, const float* overall, float* out, int count) {
  float value = level;
  for (int i = 0; i < count; ++i) {
    value += rate;
    out[i] = value * overall[i];
  }
  level = value;
}

class ug_envelope_base : public ug_control {
 public:
  using SegmentFunction = void (ug_envelope_base::*)(int buffer_offset, int sample_count);
  // Segment indices are 0..kMaxSegments - 1.
  static constexpr int kMaxSegments = 8;

  ug_envelope_base();

  // At rest on the end segment, level 0, output static. The pins are found by name; without
  // "Gate", "Overall Level" or "Signal Out" the module does nothing and sleeps.
  int Open() override;
  // A voice taken again: back at rest (level 0, end segment, gate low, output static), then the
  // gate is read at the present sample (CheckGate), which starts the envelope when it is high.
  void Wake() override;

  // Plans the current segment from the present level and selects its segment function; ends by
  // setting the state of "Signal Out".
  virtual void BeginSegment() = 0;
  // The current segment has reached its target (or a gate edge moved it): advances to the next
  // segment, unless the sustain segment holds under a high gate or the end segment rests, then
  // BeginSegment.
  virtual void EndSegment();

  // The gate edge logic for a gate value (above 0 is high; 0 and NaN are low).
  void OnGate(float value);
  // OnGate with the gate's sample at the module's position.
  void CheckGate();
  // UET_SOUND_OFF (All Sound Off): SoundOff. Every envelope ends its voice's sound on it.
  void HandleEvent(WavoricEvent* event) override;
  bool EndsSoundOnSoundOff() const override { return true; }
  // Released, and the end segment falls from the present level to 0 in kSoundOffSeconds.
  void SoundOff();

  // Process functions: RunSegments while the gate holds a value, ScanGate while it streams.
  void RunSegments(int buffer_offset, int sample_count);
  void ScanGate(int buffer_offset, int sample_count);
  // ug_base::SetProcess, with RunSegments always given its group form (whichever envelope sets
  // it) and every other process function none.
  template <typename Derived>
  void SetProcess(void (Derived::*function)(int, int)) noexcept {
    if (static_cast<ProcessFunction>(function) ==
        static_cast<ProcessFunction>(&ug_envelope_base::RunSegments)) {
      ug_base::SetProcess(function, &ug_envelope_base::RunSegmentsLanes);
    } else {
      ug_base::SetProcess(function);
    }
  }
  // The group form of RunSegments (ug_base::GroupFunction).
  static void RunSegmentsLanes(ug_base* const* clones, int count, int lane_width, int buffer_offset,
                               int sample_count);

  // Segment functions. Each advances the module clock over the samples it finished; a segment
  // that ends inside the run stops there.
  void SegmentIdle(int buffer_offset, int sample_count);
  void SegmentHoldStatic(int buffer_offset, int sample_count);
  void SegmentHoldScaled(int buffer_offset, int sample_count);
  void SegmentHoldFollowLevel(int buffer_offset, int sample_count);
  void SegmentRampStatic(int buffer_offset, int sample_count);
  void SegmentRampCounted(int buffer_offset, int sample_count);
  void SegmentRampStreamingRate(int buffer_offset, int sample_count);
  void SegmentRampStreamingTarget(int buffer_offset, int sample_count);

  // For tests and meters.
  int CurrentSegment() const { return current_segment_; }
  float Level() const { return level_; }
  SegmentFunction GetSegmentFunction() const { return segment_function_; }

 protected:
  template <typename Derived>
  void SetSegmentFunction(void (Derived::*function)(int, int)) {
    segment_function_ = static_cast<SegmentFunction>(function);
  }
  bool GateStreams() const;
  bool OverallStreams() const;
  float GateSample() const;
  float OverallSample() const;
  void SetOutputState(state_type state);
  float SampleRate() const;
  // The input's sample block, or a block of zeros when it has none.
  const float* SamplesOrZeros(const UPlug* plug) const;
  // After SoundOff, on the end segment while it moves: plans the counted fall from the present
  // level to 0 ending kSoundOffSeconds after SoundOff (whatever the segment's own rate and
  // level; a later re-plan keeps that end) and answers true;
  // otherwise plans nothing and answers false. For each envelope's BeginSegment.
  bool PlanSoundOffFall();
  // Runs a ramp from the present level at rate_ for remaining_samples_: its start, the overall
  // level's scaling and the segment function for a streaming or a still overall level.
  void StartRamp();

  std::int16_t sustain_segment_ = 0;
  std::int16_t end_segment_ = 0;
  std::int16_t current_segment_ = 7;
  std::int16_t segment_count_ = 8;
  std::int32_t remaining_samples_ = 0;
  float rate_ = 0.0f;
  float level_ = 0.0f;
  // A counted ramp's level and length where it began: the level it has reached after a number
  // of samples is ramp_start_level_ + rate_ x that number, however the runs cut it.
  float ramp_start_level_ = 0.0f;
  std::int32_t ramp_length_ = 0;
  float scaled_increment_ = 0.0f;
  float scaled_level_ = 0.0f;
  UPlug* output_plug_ = nullptr;
  UPlug* gate_plug_ = nullptr;
  UPlug* overall_plug_ = nullptr;
  SegmentFunction segment_function_ = &ug_envelope_base::SegmentIdle;
  bool gate_state_ = false;
  float overall_level_ = 0.0f;
  float target_level_ = 0.0f;
  bool released_ = true;
  // All Sound Off holds the end segment to its fall in kSoundOffSeconds until the gate rises.
  bool sound_off_ = false;
  // Where that fall ends (SoundOff's time + kSoundOffSeconds).
  SampleTime sound_off_end_ = 0;
  float* output_buffer_ = nullptr;
  float* overall_buffer_ = nullptr;
  float* gate_buffer_ = nullptr;
  // The sample blocks of the running segment's rate and level pins (set by BeginSegment for the
  // segment functions that read them per sample).
  const float* rate_buffer_ = nullptr;
  const float* level_buffer_ = nullptr;

  // Open found the three pins and the output's block: the module runs.
  bool ready_ = false;

 private:
  // Runs the segment functions from `buffer_offset` until the clock reaches `end`.
  void RunSegmentsUntil(int buffer_offset, SampleTime end);
  // What a counted ramp does after stepping `n` samples from `buffer_offset` (the level and
  // count, the clock, and the target written exactly on the ramp's last sample).
  void FinishStaticRamp(int buffer_offset, int n);
  void FinishCountedRamp(int buffer_offset, int n);
  // The lane forms of the two counted ramps' steps.
  struct StaticRampLanes;
  struct CountedRampLanes;
  // The output, gate and overall-level pins, by their declared names (null where one is
  // missing or not an audio pin of that direction).
  void FindDeclaredPins();
  // Stands in for an input without a sample block (nothing wired, no default driver): zeros, the
  // process's shared ones (SharedZeros), or zero_block_ for a block longer than those.
  const float* zeros_ = nullptr;
  std::vector<float> zero_block_;
};

// Segments whose rate and target come from pins.
class ug_envelope : public ug_envelope_base {
 public:
  ug_envelope();
  // The gate: a stream starts ScanGate; a value runs the edge logic and re-plans the segment.
  // "Overall Level" and the running segment's rate and level pins re-plan the segment from the
  // present level; at rest every other change is ignored.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void BeginSegment() override;

 protected:
  float static_levels_[kMaxSegments] = {};
  UPlug* rate_plugs_[kMaxSegments] = {};
  UPlug* level_plugs_[kMaxSegments] = {};

 private:
  UPlug* RatePlug(int segment) const;
  UPlug* LevelPlug(int segment) const;
};
