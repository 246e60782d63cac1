#include "modules/signal/ug_feedback_delay.h"

#include <algorithm>
#include <climits>

#include "engine/module_registry.h"

// ug_feedback_delay: the input half.

ug_feedback_delay::~ug_feedback_delay() { SetPartner(nullptr); }

void ug_feedback_delay::ListInterface(kit::PinList& pins) {
  // No MIDI pin: of its base the pair uses the Open and the event dispatch only.
  kit::Declare(pins,
               {
                   kit::AudioIn(u"Audio In", &audio_in_, IO_LINEAR_INPUT).Default(u"0"),
                   kit::AudioOut(u"Audio Out", &audio_out_).Default(u"5"),
                   kit::AudioOut(u"Delay Time Out", &delay_time_out_)
                       .Default(u"5")
                       .Notes(u"The delay in milliseconds that this module adds to the signal "
                              u"(OUTPUT ONLY)."),
               });
}

std::unique_ptr<ug_base> ug_feedback_delay::CreateOutputHalf() {
  return std::make_unique<ug_feedback_delay_out>();
}

void ug_feedback_delay::SetPartner(ug_base* partner) {
  if (partner_ != nullptr && partner_->Partner() == this) partner_->SetPartner(nullptr);
  partner_ = dynamic_cast<ug_feedback_delay_out*>(partner);
  if (partner_ != nullptr) {
    if (ug_feedback_delay* previous = partner_->Partner();
        previous != nullptr && previous != this) {
      previous->partner_ = nullptr;
    }
    partner_->SetPartner(this);
  }
}

// Every reader of the partner's "Audio Out" must take its sub-block before this half overwrites
// it. Inside a loop the sort already orders them so; a reader that is a sink, like this half,
// gets the same order, and equal orders run in the order they joined the run list, which a
// module waking up changes. So this half's order goes below the lowest reader's.
void ug_feedback_delay::RunAfterPartnerListeners() noexcept {
  if (partner_ == nullptr) return;
  int lowest = INT_MAX;
  for (const auto& plug : partner_->plugs) {
    if (plug->direction != DR_OUT) continue;
    for (const connector* wire : plug->connectors) {
      lowest = std::min(lowest, wire->to->owner->sortorder);
    }
  }
  if (lowest != INT_MAX && sortorder >= lowest) sortorder = lowest - 1;
}

int ug_feedback_delay::Open() {
  RunAfterPartnerListeners();
  ug_midi_device::Open();
  // Without a partner there is nowhere to copy to: the half stays asleep like a static module.
  if (partner_ != nullptr) SetProcess(&ug_feedback_delay::CopyToPartner);
  for (int id : {kAudioOut, kDelayTimeOut}) {
    if (UPlug* out = FindPlugById(id)) out->SetState(0, ST_STATIC);
  }
  return 0;
}

void ug_feedback_delay::OnPlugStateChange(SampleTime time, connector*, state_type state) {
  if (partner_ == nullptr) return;
  // The partner's listeners read this sub-block's copy one sub-block later: so does the state.
  partner_->PostEvent(time + BlockSize(), UET_PARTNER_NOTIFY, state, 0, 0, 0, true);
  if (state == ST_RUN) {
    SetProcess(&ug_feedback_delay::CopyToPartner);
  } else {
    // The held value is copied for one more sub-block; the partner's block then keeps it.
    StartStaticHold<&ug_feedback_delay::CopyToPartner>();
  }
}

void ug_feedback_delay::CopyToPartner(int buffer_offset, int sample_count) {
  float* to = partner_ != nullptr ? partner_->AudioOutBlock() : nullptr;
  if (to == nullptr) return;
  if (audio_in_ != nullptr) {
    std::copy_n(audio_in_ + buffer_offset, sample_count, to + buffer_offset);
  } else {
    std::fill_n(to + buffer_offset, sample_count, 0.0f);
  }
}

namespace ug_feedback_delay_cpp {
namespace {

// The clone, in the voice being wired, of the partner of `master_module` (a Half); null when the
// partner was not cloned. Every clone of a voice is made before any is wired, so the lookup is
// complete here.
template <typename Half>
ug_base* ClonedPartner(const ug_base* master_module, const CloneLookup& lookup) {
  const auto* master_half = dynamic_cast<const Half*>(master_module);
  if (master_half == nullptr || master_half->Partner() == nullptr) return nullptr;
  auto found = lookup.find(master_half->Partner());
  return found != lookup.end() ? found->second : nullptr;
}

}  // namespace
}  // namespace ug_feedback_delay_cpp

// Whichever half of a cloned pair is wired first links both.
void ug_feedback_delay::CloneConnections(ug_base* master_module, const CloneLookup& lookup) {
  ug_midi_device::CloneConnections(master_module, lookup);
  if (ug_base* partner =
          ug_feedback_delay_cpp::ClonedPartner<ug_feedback_delay>(master_module, lookup)) {
    SetPartner(partner);
  }
}

void ug_feedback_delay::PropagatePolyDownstream(WorkList& next) {
  const bool passed = (flags & (UGF_POLY_FED | UGF_POLY_AGGREGATOR)) != 0;
  ug_midi_device::PropagatePolyDownstream(next);
  if (!passed && partner_ != nullptr) next.push_back(partner_);
}

void ug_feedback_delay::PropagateVoiceDownstream(int voice, WorkList& next) {
  const int before = voiceNumber;
  ug_midi_device::PropagateVoiceDownstream(voice, next);
  if (voiceNumber != before && partner_ != nullptr) next.push_back(partner_);
}

// ug_feedback_delay_out: the output half.

ug_feedback_delay_out::ug_feedback_delay_out() {
  SetProcess(&ug_base::StaticHoldProcess<&ug_feedback_delay_out::WriteDelayTime>);
}

ug_feedback_delay_out::~ug_feedback_delay_out() {
  if (partner_ != nullptr && partner_->Partner() == this) partner_->SetPartner(nullptr);
}

std::unique_ptr<ug_base> ug_feedback_delay_out::Create() const {
  return std::make_unique<ug_feedback_delay_out>();
}

void ug_feedback_delay_out::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::EnumIn(u"", &placeholder_, u"").Default(u"0"),
                         kit::AudioOut(u"Audio Out", &audio_out_).Default(u"5"),
                         kit::AudioOut(u"Delay Time Out", &delay_time_out_).Default(u"5"),
                     });
}

float* ug_feedback_delay_out::AudioOutBlock() const noexcept { return audio_out_; }

int ug_feedback_delay_out::Open() {
  SetProcess(&ug_base::StaticHoldProcess<&ug_feedback_delay_out::WriteDelayTime>);
  ug_base::Open();
  // The delay line starts silent whatever default the pin was given.
  if (audio_out_ != nullptr) std::fill_n(audio_out_, std::max(BlockSize(), 0), 0.0f);
  for (int id : {kAudioOut, kDelayTimeOut}) {
    if (UPlug* out = FindPlugById(id)) out->SetState(0, ST_STATIC);
  }
  return 0;
}

// UET_PARTNER_NOTIFY also serves the note sources (a freed voice retries waiting keys); here it
// is the input half's relayed state.
void ug_feedback_delay_out::HandleEvent(WavoricEvent* event) {
  if (event->eventType != UET_PARTNER_NOTIFY) {
    ug_base::HandleEvent(event);
    return;
  }
  if (UPlug* out = FindPlugById(kAudioOut)) {
    out->SetState(event->timeStamp, event->parm1 == ST_RUN ? ST_RUN : ST_STATIC);
  }
}

void ug_feedback_delay_out::WriteDelayTime(int buffer_offset, int sample_count) {
  if (delay_time_out_ != nullptr) {
    const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
    const float volts = rate > 0.0f ? static_cast<float>(BlockSize()) * 100.0f / rate : 0.0f;
    std::fill_n(delay_time_out_ + buffer_offset, sample_count, volts);
  }
}

void ug_feedback_delay_out::CloneConnections(ug_base* master_module, const CloneLookup& lookup) {
  ug_base::CloneConnections(master_module, lookup);
  ug_base* partner =
      ug_feedback_delay_cpp::ClonedPartner<ug_feedback_delay_out>(master_module, lookup);
  if (auto* input_half = dynamic_cast<ug_feedback_delay*>(partner)) input_half->SetPartner(this);
}

void ug_feedback_delay_out::PropagatePolyUpstream(WorkList& next) {
  const bool passes = (flags & UGF_POLY_FED) != 0 && (flags & UGF_POLY_NEEDED) == 0;
  ug_base::PropagatePolyUpstream(next);
  if (passes && partner_ != nullptr) next.push_back(partner_);
}

void ug_feedback_delay_out::PropagateVoiceUpstream(int voice, WorkList& next) {
  const int before = voiceNumber;
  ug_base::PropagateVoiceUpstream(voice, next);
  if (voiceNumber != before && partner_ != nullptr) next.push_back(partner_);
}

const kit::ModuleType ug_feedback_delay::kType{
    .id = u"Feedback Delay",
    .class_name = u"ug_feedback_delay",
    .name_string_id = 524,
    .group_string_id = 324,
    .flags = CF_STRUCTURE_VIEW,
};
