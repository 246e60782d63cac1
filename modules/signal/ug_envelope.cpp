#include "modules/signal/ug_envelope.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/float_to_int.h"
#include "engine/interface_object.h"
#include "engine/samp_block.h"
#include "kit/lanes.h"
#include "modules/common/envelope_time_law.h"
#include "modules/common/sound_off.h"

ug_envelope_base::ug_envelope_base() { SetProcess(&ug_envelope_base::RunSegments); }

void ug_envelope_base::FindDeclaredPins() {
  output_plug_ = gate_plug_ = overall_plug_ = nullptr;
  // One listing for the three pins: Open runs once per voice.
  std::vector<std::unique_ptr<InterfaceObject>> declared;
  ListInterface(declared);
  const struct {
    std::u16string_view name;
    int direction;
    UPlug** plug;
  } wanted[] = {{u"Signal Out", DR_OUT, &output_plug_},
                {u"Gate", DR_IN, &gate_plug_},
                {u"Overall Level", DR_IN, &overall_plug_}};
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (declared[i] == nullptr) continue;
    for (const auto& pin : wanted) {
      if (*pin.plug != nullptr || declared[i]->GetNameRef() != pin.name) continue;
      UPlug* plug = FindPlugById(static_cast<int>(i));
      if (plug != nullptr && plug->direction == pin.direction && plug->datatype == DT_AUDIO) {
        *pin.plug = plug;
      }
    }
  }
}

int ug_envelope_base::Open() {
  ug_base::Open();
  rate_ = 0.0f;
  current_segment_ = end_segment_;
  FindDeclaredPins();
  output_buffer_ = output_plug_ != nullptr ? output_plug_->GetSamplePtr() : nullptr;
  ready_ = gate_plug_ != nullptr && overall_plug_ != nullptr && output_buffer_ != nullptr &&
           BlockSize() > 0;
  if (!ready_) {
    SetProcess(&ug_base::SleepProcess);
    return 0;
  }
  zeros_ = SharedZeros(BlockSize());
  if (zeros_ == nullptr) {
    zero_block_.assign(static_cast<std::size_t>(BlockSize()), 0.0f);
    zeros_ = zero_block_.data();
  }
  gate_buffer_ = gate_plug_->GetSamplePtr();
  overall_buffer_ = overall_plug_->GetSamplePtr();
  // Read only: the level without a sample block reads zeros.
  if (overall_buffer_ == nullptr) overall_buffer_ = const_cast<float*>(zeros_);
  StartStaticCountdown();
  BeginSegment();
  return 0;
}

void ug_envelope_base::Wake() {
  ug_base::Wake();
  if (!ready_) return;
  level_ = 0.0f;
  rate_ = 0.0f;
  current_segment_ = end_segment_;
  gate_state_ = false;
  sound_off_ = false;
  Resume();
  // The segment function must match the rest state just set: a voice put to sleep in the middle
  // of a ramp would otherwise go on writing that ramp until the gate's next edge.
  BeginSegment();
  ScheduleCall(clock, &ug_envelope_base::CheckGate);
}

bool ug_envelope_base::GateStreams() const {
  return gate_plug_ != nullptr && gate_plug_->state == ST_RUN && gate_buffer_ != nullptr;
}

bool ug_envelope_base::OverallStreams() const {
  return overall_plug_ != nullptr && overall_plug_->state == ST_RUN && overall_buffer_ != zeros_;
}

float ug_envelope_base::GateSample() const {
  return gate_plug_ != nullptr ? gate_plug_->GetCurrentSample() : 0.0f;
}

float ug_envelope_base::OverallSample() const {
  return overall_plug_ != nullptr ? overall_plug_->GetCurrentSample() : 0.0f;
}

float ug_envelope_base::SampleRate() const {
  return master != nullptr ? master->GetSampleRate() : 0.0f;
}

void ug_envelope_base::SetOutputState(state_type state) {
  if (output_plug_ != nullptr) output_plug_->SetState(clock, state);
}

const float* ug_envelope_base::SamplesOrZeros(const UPlug* plug) const {
  const float* samples = plug != nullptr ? plug->GetSamplePtr() : nullptr;
  return samples != nullptr ? samples : zeros_;
}

// Gate edges. A rise starts segment 0 from the present level, but only after a fall (a new
// cycle); a fall at the sustain segment runs the segments after it, anywhere else it goes
// straight to the end segment.
void ug_envelope_base::OnGate(float value) {
  const bool high = value > 0.0f;  // 0 and NaN are low
  if (high == gate_state_) return;
  gate_state_ = high;
  if (high) {
    if (!released_) return;
    released_ = false;
    sound_off_ = false;
    current_segment_ = -1;
    EndSegment();
  } else {
    if (released_) return;
    released_ = true;
    if (current_segment_ != sustain_segment_ || !(sustain_segment_ < end_segment_)) {
      current_segment_ = static_cast<std::int16_t>(end_segment_ - 1);
    }
    EndSegment();
  }
}

void ug_envelope_base::HandleEvent(WavoricEvent* event) {
  if (event->eventType == UET_SOUND_OFF) {
    SoundOff();
    return;
  }
  ug_control::HandleEvent(event);
}

void ug_envelope_base::SoundOff() {
  if (!ready_) return;
  released_ = true;
  sound_off_ = true;
  sound_off_end_ = clock + SoundOffSamples(SampleRate());
  current_segment_ = end_segment_;
  rate_ = 1.0f;  // moves: BeginSegment plans the fall
  BeginSegment();
}

bool ug_envelope_base::PlanSoundOffFall() {
  if (!sound_off_ || current_segment_ != end_segment_ || rate_ == 0.0f) return false;
  // From the present level to 0 by the time SoundOff set, whatever the segment's own rate and
  // level: a re-plan on the way (a pin's change) keeps the fall's end.
  target_level_ = 0.0f;
  remaining_samples_ = static_cast<std::int32_t>(
      std::clamp<SampleTime>(sound_off_end_ - clock, 1, SoundOffSamples(SampleRate())));
  rate_ = (target_level_ - level_) / static_cast<float>(remaining_samples_);
  if (rate_ == 0.0f) {  // already there: one sample lands on it
    rate_ = -1.0f;
    remaining_samples_ = 1;
  }
  StartRamp();
  return true;
}

void ug_envelope_base::StartRamp() {
  ramp_start_level_ = level_;
  ramp_length_ = remaining_samples_;
  overall_level_ = OverallSample();
  scaled_increment_ = overall_level_ * rate_;
  scaled_level_ = overall_level_ * level_;
  if (OverallStreams()) {
    SetSegmentFunction(&ug_envelope_base::SegmentRampCounted);
  } else {
    SetSegmentFunction(&ug_envelope_base::SegmentRampStatic);
  }
}

void ug_envelope_base::CheckGate() {
  if (ready_) OnGate(GateSample());
}

// The next segment moves (rate 1.0 marks that until BeginSegment computes the real rate), except
// at the sustain segment under a high gate, which holds, and at the end segment, which rests.
// A NaN gate counts as low here too, as at the edges.
void ug_envelope_base::EndSegment() {
  rate_ = 0.0f;
  if (current_segment_ < end_segment_ &&
      (current_segment_ != sustain_segment_ || !(GateSample() > 0.0f))) {
    ++current_segment_;
    rate_ = 1.0f;
  }
  if (!GateStreams()) SetProcess(&ug_envelope_base::RunSegments);
  BeginSegment();
}

void ug_envelope_base::RunSegments(int buffer_offset, int sample_count) {
  RunSegmentsUntil(buffer_offset, clock + sample_count);
}

// Every segment function either finishes samples or ends its segment; a chain of segments that
// end at once stops at the sustain hold or at the end segment's rest, which finish samples.
void ug_envelope_base::RunSegmentsUntil(int buffer_offset, SampleTime end) {
  const SampleTime start = clock;
  while (clock < end) {
    const int done = static_cast<int>(clock - start);
    (this->*segment_function_)(buffer_offset + done, static_cast<int>(end - clock));
  }
}

// The gate streams: each run is cut at the samples where the gate crosses 0, and the edge is
// handled at its own sample.
void ug_envelope_base::ScanGate(int buffer_offset, int sample_count) {
  if (gate_buffer_ == nullptr) {
    RunSegments(buffer_offset, sample_count);
    return;
  }
  const int stop = buffer_offset + sample_count;
  for (int i = buffer_offset; i < stop;) {
    int edge = i;
    if (gate_state_) {
      while (edge < stop && gate_buffer_[edge] > 0.0f) ++edge;
    } else {
      while (edge < stop && !(gate_buffer_[edge] > 0.0f)) ++edge;
    }
    if (edge > i) RunSegmentsUntil(i, clock + (edge - i));
    if (edge < stop) OnGate(gate_buffer_[edge]);
    i = edge;
  }
}

// Segment functions.

void ug_envelope_base::SegmentIdle(int, int sample_count) { clock += sample_count; }

void ug_envelope_base::SegmentHoldStatic(int buffer_offset, int sample_count) {
  std::fill_n(output_buffer_ + buffer_offset, sample_count, overall_level_ * level_);
  clock += sample_count;
  staticCountdown -= sample_count;
  if (staticCountdown <= 0) {
    SetSegmentFunction(&ug_envelope_base::SegmentIdle);
    if (!GateStreams()) SetProcess(&ug_base::SleepProcess);
  }
}

void ug_envelope_base::SegmentHoldScaled(int buffer_offset, int sample_count) {
  const float* overall = overall_buffer_ + buffer_offset;
  float* out = output_buffer_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) out[i] = overall[i] * level_;
  clock += sample_count;
}

void ug_envelope_base::SegmentHoldFollowLevel(int buffer_offset, int sample_count) {
  const float* levels = level_buffer_ + buffer_offset;
  const float* overall = overall_buffer_ + buffer_offset;
  float* out = output_buffer_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) out[i] = levels[i] * overall[i];
  level_ = levels[sample_count - 1];
  clock += sample_count;
}

// The counted ramps: the segment ends on its last counted sample, which lands exactly on the
// target; the next call that has samples to do begins the next segment.
void ug_envelope_base::SegmentRampStatic(int buffer_offset, int sample_count) {
  const int n = std::min(sample_count, remaining_samples_);
  if (n <= 0) {
    EndSegment();
    return;
  }
  StepStaticRamp(scaled_level_, scaled_increment_, output_buffer_ + buffer_offset, n);
  FinishStaticRamp(buffer_offset, n);
}

void ug_envelope_base::FinishStaticRamp(int buffer_offset, int n) {
  remaining_samples_ -= n;
  level_ = ramp_start_level_ + rate_ * static_cast<float>(ramp_length_ - remaining_samples_);
  clock += n;
  if (remaining_samples_ == 0) {
    level_ = target_level_;
    output_buffer_[buffer_offset + n - 1] = target_level_ * overall_level_;
  }
}

void ug_envelope_base::SegmentRampCounted(int buffer_offset, int sample_count) {
  const int n = std::min(sample_count, remaining_samples_);
  if (n <= 0) {
    EndSegment();
    return;
  }
  StepCountedRamp(level_, rate_, overall_buffer_ + buffer_offset, output_buffer_ + buffer_offset,
                  n);
  FinishCountedRamp(buffer_offset, n);
}

void ug_envelope_base::FinishCountedRamp(int buffer_offset, int n) {
  remaining_samples_ -= n;
  clock += n;
  if (remaining_samples_ == 0) {
    const int last = buffer_offset + n - 1;
    level_ = target_level_;
    output_buffer_[last] = target_level_ * overall_buffer_[last];
  }
}

// The group road. Each lane does StepStaticRamp's or StepCountedRamp's arithmetic for its clone.

struct ug_envelope_base::StaticRampLanes {
  template <typename V>
  static void Run(ug_envelope_base* const* lanes, int count, int buffer_offset, int n) {
    using T = ug_envelope_base;
    constexpr int kWidth = V::kWidth;
    const kit::LaneOut<V> out(lanes, &T::output_buffer_, buffer_offset);
    const V increment = kit::Gather<V>(lanes, &T::scaled_increment_);
    V value = kit::Gather<V>(lanes, &T::scaled_level_);
    int i = 0;
    for (; i + kWidth <= n; i += kWidth) {
      V x[kWidth];
      for (int j = 0; j < kWidth; ++j) {
        value = value + increment;
        x[j] = value;
      }
      out.StoreTransposed(i, x);
    }
    for (; i < n; ++i) {
      value = value + increment;
      out.Store(i, value);
    }
    kit::Scatter(value, lanes, count, &T::scaled_level_);
  }
};

struct ug_envelope_base::CountedRampLanes {
  template <typename V>
  static void Run(ug_envelope_base* const* lanes, int count, int buffer_offset, int n) {
    using T = ug_envelope_base;
    constexpr int kWidth = V::kWidth;
    const kit::LaneIn<V> overall(lanes, &T::overall_buffer_, buffer_offset);
    const kit::LaneOut<V> out(lanes, &T::output_buffer_, buffer_offset);
    const V rate = kit::Gather<V>(lanes, &T::rate_);
    V value = kit::Gather<V>(lanes, &T::level_);
    int i = 0;
    for (; i + kWidth <= n; i += kWidth) {
      V x[kWidth];
      overall.LoadTransposed(i, x);
      for (int j = 0; j < kWidth; ++j) {
        value = value + rate;
        x[j] = value * x[j];
      }
      out.StoreTransposed(i, x);
    }
    for (; i < n; ++i) {
      value = value + rate;
      out.Store(i, value * overall.Load(i));
    }
    kit::Scatter(value, lanes, count, &T::level_);
  }
};

// Clones in a counted ramp that lasts the whole run step in lanes, those of one kind together;
// every other clone (a hold, a ramp that ends inside the run, a ramp on streaming pins, a kind
// with a single clone) runs RunSegments on its own, which gives the same bits.
void ug_envelope_base::RunSegmentsLanes(ug_base* const* clones, int count, int lane_width,
                                        int buffer_offset, int sample_count) {
  ug_base* statics[kMaxLaneWidth];
  ug_base* counted[kMaxLaneWidth];
  int static_count = 0;
  int counted_count = 0;
  for (int k = 0; k < count; ++k) {
    auto* e = static_cast<ug_envelope_base*>(clones[k]);
    const bool whole_run = e->remaining_samples_ >= sample_count;
    if (whole_run && e->segment_function_ == &ug_envelope_base::SegmentRampStatic) {
      statics[static_count++] = e;
    } else if (whole_run && e->segment_function_ == &ug_envelope_base::SegmentRampCounted) {
      counted[counted_count++] = e;
    } else {
      e->RunSegments(buffer_offset, sample_count);
    }
  }
  if (static_count == 1) {
    static_cast<ug_envelope_base*>(statics[0])->RunSegments(buffer_offset, sample_count);
  } else if (static_count > 1) {
    kit::GroupForm<ug_envelope_base, StaticRampLanes>(statics, static_count, lane_width,
                                                      buffer_offset, sample_count);
    for (int k = 0; k < static_count; ++k) {
      static_cast<ug_envelope_base*>(statics[k])->FinishStaticRamp(buffer_offset, sample_count);
    }
  }
  if (counted_count == 1) {
    static_cast<ug_envelope_base*>(counted[0])->RunSegments(buffer_offset, sample_count);
  } else if (counted_count > 1) {
    kit::GroupForm<ug_envelope_base, CountedRampLanes>(counted, counted_count, lane_width,
                                                       buffer_offset, sample_count);
    for (int k = 0; k < counted_count; ++k) {
      static_cast<ug_envelope_base*>(counted[k])->FinishCountedRamp(buffer_offset, sample_count);
    }
  }
}

// The per-sample ramps: the direction is taken once per call; the sample where the level
// reaches or passes the target is written as the target and begins the next segment, which
// writes it again.
void ug_envelope_base::SegmentRampStreamingRate(int buffer_offset, int sample_count) {
  const float* rates = rate_buffer_ + buffer_offset;
  const float* overall = overall_buffer_ + buffer_offset;
  float* out = output_buffer_ + buffer_offset;
  const float sample_rate = SampleRate();
  const bool rising = target_level_ - level_ > 0.0f;
  for (int i = 0; i < sample_count; ++i) {
    const float increment = EnvelopeTimeLaw(rates[i], sample_rate);
    level_ = rising ? level_ + increment : level_ - increment;
    if (rising ? level_ >= target_level_ : level_ <= target_level_) {
      level_ = target_level_;
      out[i] = target_level_ * overall[i];
      clock += i;
      EndSegment();
      return;
    }
    out[i] = level_ * overall[i];
  }
  clock += sample_count;
}

void ug_envelope_base::SegmentRampStreamingTarget(int buffer_offset, int sample_count) {
  const float* rates = rate_buffer_ + buffer_offset;
  const float* levels = level_buffer_ + buffer_offset;
  const float* overall = overall_buffer_ + buffer_offset;
  float* out = output_buffer_ + buffer_offset;
  const float sample_rate = SampleRate();
  const bool rising = levels[0] - level_ > 0.0f;
  for (int i = 0; i < sample_count; ++i) {
    const float increment = EnvelopeTimeLaw(rates[i], sample_rate);
    level_ = rising ? level_ + increment : level_ - increment;
    if (rising ? level_ >= levels[i] : level_ <= levels[i]) {
      target_level_ = levels[i];
      level_ = target_level_;
      out[i] = target_level_ * overall[i];
      clock += i;
      EndSegment();
      return;
    }
    out[i] = level_ * overall[i];
  }
  clock += sample_count;
}

// ug_envelope.

ug_envelope::ug_envelope() {
  SetSegmentFunction(&ug_envelope_base::SegmentIdle);
  ignoreProgramChange = true;
}

UPlug* ug_envelope::RatePlug(int segment) const {
  return segment >= 0 && segment < kMaxSegments ? rate_plugs_[segment] : nullptr;
}

UPlug* ug_envelope::LevelPlug(int segment) const {
  return segment >= 0 && segment < kMaxSegments ? level_plugs_[segment] : nullptr;
}

void ug_envelope::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  if (!ready_ || wire == nullptr) return;
  const UPlug* plug = wire->to;
  if (plug == gate_plug_) {
    if (state == ST_RUN) {
      if (gate_buffer_ != nullptr) SetProcess(&ug_envelope_base::ScanGate);
      return;
    }
    OnGate(GateSample());
    // No edge: the segment is planned again for a gate that no longer streams.
    if (GetProcess() == static_cast<ProcessFunction>(&ug_envelope_base::ScanGate)) BeginSegment();
    return;
  }
  if (rate_ == 0.0f && current_segment_ >= end_segment_) return;  // at rest
  if (plug == overall_plug_ || plug == RatePlug(current_segment_) ||
      plug == LevelPlug(current_segment_)) {
    BeginSegment();
  }
}

void ug_envelope::BeginSegment() {
  if (!ready_) return;
  const int segment = current_segment_;
  UPlug* level_plug = segment == end_segment_ ? nullptr : LevelPlug(segment);
  bool level_streams = false;
  if (segment == end_segment_) {
    target_level_ = 0.0f;
  } else if (level_plug != nullptr) {
    target_level_ = level_plug->GetCurrentSample();
    level_streams = level_plug->state == ST_RUN && level_plug->GetSamplePtr() != nullptr;
  } else {
    target_level_ = segment >= 0 && segment < kMaxSegments ? static_levels_[segment] : 0.0f;
  }
  level_buffer_ = level_streams ? level_plug->GetSamplePtr() : nullptr;

  if (GateStreams()) {
    SetProcess(&ug_envelope_base::ScanGate);
  } else {
    SetProcess(&ug_envelope_base::RunSegments);
  }

  state_type state = ST_RUN;
  if (rate_ == 0.0f) {
    // The segment holds.
    if (level_streams) {
      SetSegmentFunction(&ug_envelope_base::SegmentHoldFollowLevel);
    } else if (OverallStreams() && segment == sustain_segment_) {
      SetSegmentFunction(&ug_envelope_base::SegmentHoldScaled);
    } else {
      overall_level_ = OverallSample();
      level_ = target_level_;
      SetSegmentFunction(&ug_envelope_base::SegmentHoldStatic);
      StartStaticCountdown();
      state = ST_STATIC;
    }
  } else if (!PlanSoundOffFall()) {  // All Sound Off plans its fall there, whatever the pins say
    // The segment moves.
    UPlug* rate_plug = RatePlug(segment);
    rate_buffer_ = SamplesOrZeros(rate_plug);
    if (level_streams) {
      SetSegmentFunction(&ug_envelope_base::SegmentRampStreamingTarget);
    } else if (rate_plug != nullptr && rate_plug->state == ST_RUN &&
               rate_plug->GetSamplePtr() != nullptr) {
      SetSegmentFunction(&ug_envelope_base::SegmentRampStreamingRate);
    } else {
      // Everything static: the length is planned once. A quotient that is not finite (a rate of
      // 0) runs 1 sample, as does one below 1; a huge one saturates to the longest count
      // instead of overflowing.
      const float increment = EnvelopeTimeLaw(
          rate_plug != nullptr ? rate_plug->GetCurrentSample() : 0.0f, SampleRate());
      const float distance = target_level_ - level_;
      rate_ = distance > 0.0f ? increment : -increment;
      const float quotient = distance / rate_;
      remaining_samples_ = std::isfinite(quotient) ? TruncateSaturate32(quotient) : 0;
      remaining_samples_ = std::max(remaining_samples_, 1);
      StartRamp();
    }
  }
  SetOutputState(state);
}
