#include "modules/signal/ug_envelope_ms.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/float_to_int.h"
#include "engine/inter_thread_queue.h"
#include "engine/module_registry.h"

ug_envelope_ms::ug_envelope_ms() {
  SetSegmentFunction(&ug_envelope_base::SegmentHoldStatic);
  segments_ = std::span<const ug_env_seg>(&kTerminatingSegment, 1);
}

ug_envelope_ms::~ug_envelope_ms() {
  if (source_ != nullptr) source_->ReleaseSegments(held_);
}

void ug_envelope_ms::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Gate", nullptr)
              .Default(u"1")
              .Notes(u"Triggers the Attack phase when greater then 0 V "),
          kit::AudioIn(u"Overall Level", nullptr)
              .Default(u"10")
              .Notes(u"Controls the overall output level.  Handy for adding Velocity sensitivity"),
          kit::AudioOut(u"Signal Out", nullptr).Default(u"0"),
          kit::BoolIn(u"Ignore Program Change", &ignoreProgramChange, IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Prevents this control responding to patch changes from 'Patch Select' "
                     u"module"),
      });
}

const ug_env_seg& ug_envelope_ms::Entry(int segment) const {
  if (segment < 0 || static_cast<std::size_t>(segment) >= segments_.size()) {
    return kTerminatingSegment;
  }
  return segments_[static_cast<std::size_t>(segment)];
}

int ug_envelope_ms::Open() {
  // A voice clone runs after its master, so that the master can pass code 7 on to it within the
  // same block.
  if (GetCloneMaster() != this) sortorder -= 1;
  source_ = dynamic_cast<IEnvelopeSegmentSource*>(designObject);
  ug_envelope_base::Open();
  rate_ = 0.0f;
  current_segment_ = -1;
  ReadSegmentTable();
  current_segment_ = static_cast<std::int16_t>(end_segment_ + 1);
  BeginSegment();
  // The rest is announced as a new value: a hold's ST_STOP would repeat the plug's first state
  // and be dropped, and a voice monitor learns that its voice is silent only from this.
  SetOutputState(ST_STATIC);
  return 0;
}

bool ug_envelope_ms::ReadSegmentTable() {
  const EnvelopeSegmentTable* newest = source_ != nullptr ? source_->TakeNewestSegments() : nullptr;
  if (newest != nullptr && newest == held_) {
    source_->ReleaseSegments(newest);
    return false;
  }
  if (source_ != nullptr) source_->ReleaseSegments(held_);
  held_ = newest;
  segments_ = newest != nullptr ? newest->Entries() : std::span<const ug_env_seg>();
  if (segments_.empty()) segments_ = std::span<const ug_env_seg>(&kTerminatingSegment, 1);
  if (segments_.size() > kMaxSegmentTableEntries)
    segments_ = segments_.first(kMaxSegmentTableEntries);

  // The sustain segment is the last kind-1 entry before the first kind-2 entry, which is the end
  // segment (a table without one ends at its last entry).
  int sustain = -1;
  int i = 0;
  const int size = static_cast<int>(segments_.size());
  while (i < size && segments_[static_cast<std::size_t>(i)].kind != kSegmentLast) {
    if (segments_[static_cast<std::size_t>(i)].kind == kSegmentSustain) sustain = i;
    ++i;
  }
  const int end = std::min(i, size - 1);
  end_segment_ = static_cast<std::int16_t>(end);
  segment_count_ = static_cast<std::int16_t>(end + 1);
  sustain_segment_ = static_cast<std::int16_t>(sustain >= 0 ? sustain : end);
  return true;
}

void ug_envelope_ms::ReloadSegments() {
  if (!ready_ || !ReadSegmentTable()) return;
  if (current_segment_ > end_segment_) current_segment_ = end_segment_;
  // A held sustain level moves to the new one, but only under a high gate: after a note the
  // envelope may sit on an index that has just become the sustain segment.
  if (current_segment_ == sustain_segment_ && gate_state_ &&
      Entry(current_segment_).level != target_level_) {
    rate_ = 1.0f;
  }
  if (current_segment_ < end_segment_ || level_ != 0.0f || rate_ != 0.0f) BeginSegment();
}

void ug_envelope_ms::OnNotify(int code, int value) {
  if (code == kNotifyNewTable) {
    ReloadSegments();
  } else {
    ug_base::OnNotify(code, value);
  }
}

// The panel's notifications reach the module registered under the design object's handle, the
// clone master, even when they are meant for a voice clone. Code 7 goes on as an event to every
// instance of the chain at once: the master's voice may be asleep (its events then wait until it
// wakes), while other voices play on.
void ug_envelope_ms::OnUiMessage(int id, my_input_stream& payload) {
  if (id != MessageId("noti") || master == nullptr) {
    ug_base::OnUiMessage(id, payload);
    return;
  }
  std::int32_t words[5] = {};  // time, two unused words, code, value
  for (auto& word : words) payload >> word;
  if (payload.Failed()) return;
  // The panel sends code 7 once per instance, and every copy arrives here: one event per instance
  // and run is enough (and keeps the event pools at their size).
  if (words[3] == kNotifyNewTable && master->IsRunning()) {
    if (table_notified_at_ == master->GetRunEnd()) return;
    table_notified_at_ = master->GetRunEnd();
  }
  for (ug_base* instance = GetCloneMaster(); instance != nullptr; instance = instance->nextClone) {
    if (words[3] != kNotifyNewTable && instance != this) continue;
    if (!master->IsRunning()) {
      instance->OnNotify(words[3], words[4]);
    } else {
      instance->PostEvent(master->GetRunEnd(), UET_UI_NOTIFY, words[3], words[4], 0, 0, true);
    }
  }
}

void ug_envelope_ms::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  if (!ready_ || wire == nullptr) return;
  if (wire->to == gate_plug_) {
    if (state == ST_RUN && gate_buffer_ != nullptr) {
      SetProcess(&ug_envelope_base::ScanGate);
    } else {
      SetProcess(&ug_envelope_base::RunSegments);
      OnGate(GateSample());
    }
  }
  BeginSegment();
}

void ug_envelope_ms::BeginSegment() {
  if (!ready_) return;
  // A plan made while the module sleeps in a static hold must run.
  SetProcess(GateStreams() ? &ug_envelope_base::ScanGate : &ug_envelope_base::RunSegments);
  const bool overall_streams = OverallStreams();
  state_type state = ST_RUN;
  if (rate_ == 0.0f) {
    // The segment holds. The static hold keeps the overall level of the last all-static ramp.
    if (overall_streams) {
      SetSegmentFunction(&ug_envelope_base::SegmentHoldScaled);
    } else {
      SetSegmentFunction(&ug_envelope_base::SegmentHoldStatic);
      StartStaticCountdown();
      state = ST_STOP;
    }
  } else if (!PlanSoundOffFall()) {  // All Sound Off plans its fall there, whatever the entry
    // The segment moves at its entry's slope. The sample count saturates before conversion: a
    // nearly flat segment entered from far away is long, not a one-sample jump; a count that is
    // not finite (a slope of 0) or below 1 runs one sample.
    if (overall_streams) {
      SetSegmentFunction(&ug_envelope_base::SegmentRampCounted);
    } else {
      SetSegmentFunction(&ug_envelope_base::SegmentRampStatic);
      overall_level_ = OverallSample();
      scaled_level_ = overall_level_ * level_;
    }
    const ug_env_seg& entry = Entry(current_segment_);
    const float slope = std::fabs(entry.rate) / SampleRate();
    target_level_ = entry.level;
    rate_ = target_level_ - level_ > 0.0f ? slope : -slope;
    const float quotient = (target_level_ - level_) / rate_;
    remaining_samples_ = std::isfinite(quotient) ? TruncateSaturate32(quotient) : 1;
    remaining_samples_ = std::max(remaining_samples_, 1);
    ramp_start_level_ = level_;
    ramp_length_ = remaining_samples_;
    // A slope of 0 makes a one-sample segment whose last sample lands on the target; its rate
    // must stay non-zero, the mark of a moving segment that a re-plan reads.
    if (rate_ == 0.0f) rate_ = target_level_ != level_ ? target_level_ - level_ : 1.0f;
    scaled_increment_ = rate_ * overall_level_;
  }
  SetOutputState(state);
}

// Registration.
const kit::ModuleType ug_envelope_ms::kType{
    .id = u"Multistage Env",
    .class_name = u"ug_envelope_ms",
    .name_string_id = 496,
    .group_string_id = 32829,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};
