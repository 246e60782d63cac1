#include "modules/host/ug_vst_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "kit/vst_io_bridge.h"
#include "platform/text/numbers.h"

ug_vst_out::ug_vst_out() { flags |= UGF_POLY_AGGREGATOR; }

ug_vst_out::~ug_vst_out() {
  Unregister();
  ReleaseHostMidi();
}

void ug_vst_out::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::MidiIn(u"MIDI In").Default(u"0"),
                   kit::AudioIn(u"Audio", nullptr, IO_LINEAR_INPUT | IO_DYNAMIC | IO_AUTODUPLICATE),
               });
}

int ug_vst_out::Open() {
  ReleaseHostMidi();
  lossReported_ = false;
  nonFiniteReported_ = false;
  bridge_ = master != nullptr ? master->GetVstIoBridge() : nullptr;
  if (bridge_ != nullptr) bridge_->SetVstOutput(this);
  // ug_base's Open, not the MIDI device's: the module stays on the run list.
  ug_base::Open();
  channels_.Open(*this, kFirstAudio, DR_IN);
  const int channels = channels_.Count();
  servicePeriod_ = ComputeServicePeriod(master->GetSampleRate(), BlockSize());
  ServiceAndReschedule();
  adding_ = false;
  const float rate = master->GetSampleRate();
  gainRampSamples_ = std::max(
      std::isfinite(rate) && rate > 0.0f && rate < 1e9f ? static_cast<int>(rate) / 60 : 0, 1);
  if (channels > 0) {
    SetProcess(&ug_vst_out::ProcessReplace);
  } else {
    SetProcess(&ug_base::ProcessNothing);
  }
  return 0;
}

int ug_vst_out::Close() {
  Unregister();
  ReleaseHostMidi();
  return ug_base::Close();
}

void ug_vst_out::Unregister() noexcept {
  if (bridge_ != nullptr) bridge_->ClearVstOutput(this);
  bridge_ = nullptr;
}

int ug_vst_out::ComputeServicePeriod(float sample_rate, int sub_block) noexcept {
  sub_block = std::max(sub_block, 1);
  const int rate = std::isfinite(sample_rate) && sample_rate > 0.0f && sample_rate < 1e9f
                       ? static_cast<int>(sample_rate)
                       : 0;
  return std::max(rate / (100 * sub_block), 1) * sub_block;
}

void ug_vst_out::ServiceAndReschedule() noexcept {
  master->ServiceQueues();
  if (WavoricEvent* event = AllocateEvent(clock + servicePeriod_, UET_QUEUE_SERVICE)) {
    AddEvent(event, true);
  }
}

void ug_vst_out::RecalculateServicePeriod() noexcept {
  servicePeriod_ = ComputeServicePeriod(master->GetSampleRate(), BlockSize());
  ServiceAndReschedule();
}

// MIDI leaves the queue before the base loop sees it (which would cut the run at each message
// and recycle it): each message joins the kept chain, stamped no earlier than the module's clock,
// so the chain stays in time order. Everything else goes back in order, for the base loop.
void ug_vst_out::DoProcess(int buffer_offset, int sample_count) {
  const SampleTime end = clock + sample_count;
  if (sample_count > 0 && HasPendingEvents() && PeekFirstEvent()->timeStamp < end) {
    WavoricEvent* due = DetachDueEvents(end - 1);
    while (due != nullptr) {
      WavoricEvent* event = due;
      due = NextInChain(due);
      if (event->eventType != UET_EVENT_MIDI) {
        AddEvent(event, false);
        continue;
      }
      const int length = event->parm2;
      if (length <= 0 || (length > 4 && event->ExtraSize() < length)) {
        RecycleEvent(event);  // no message
        continue;
      }
      if (event->timeStamp < clock) event->timeStamp = clock;
      AppendToChain(keptFirst_, keptLast_, event);
    }
  }
  ug_base::DoProcess(buffer_offset, sample_count);
}

void ug_vst_out::ReleaseHostMidi() noexcept {
  while (keptFirst_ != nullptr) {
    WavoricEvent* event = keptFirst_;
    keptFirst_ = NextInChain(event);
    RecycleEvent(event);
  }
  keptLast_ = nullptr;
}

void ug_vst_out::ReportHostMidiLoss(int count) noexcept {
  if (count <= 0) return;
  droppedMidi_ += count;
  if (lossReported_) return;
  lossReported_ = true;
  ShowMessage(
      u"VST Output: some MIDI could not be sent to the host (a message of more than 4 "
      u"bytes that is not SysEx has no VST event form).");
}

float ug_vst_out::ChannelVolumeGain(int value) noexcept {
  const float x = std::min(static_cast<float>(std::clamp(value, 0, 16383)) / 16256.0f, 1.0f);
  return x * x;
}

void ug_vst_out::SetChannelVolume(SampleTime time, int value, bool at_once) noexcept {
  if (WavoricEvent* event = AllocateEvent(std::max(time, clock), kChannelVolumeEvent)) {
    event->parm1 = value;
    event->parm2 = at_once ? 1 : 0;
    AddEvent(event, true);
  }
}

void ug_vst_out::HandleEvent(WavoricEvent* event) {
  if (event->eventType == UET_QUEUE_SERVICE) {
    ServiceAndReschedule();
    return;
  }
  if (event->eventType == kChannelVolumeEvent) {
    gainTarget_ = ChannelVolumeGain(event->parm1);
    if (event->parm2 != 0) gain_ = gainTarget_;
    gainLeft_ = gainTarget_ == gain_ ? 0 : gainRampSamples_;
    gainStep_ = gainLeft_ > 0 ? (gainTarget_ - gain_) / static_cast<float>(gainLeft_) : 0.0f;
    return;
  }
  ug_midi_device::HandleEvent(event);
}

void ug_vst_out::SetHostBuffers(float* const* outputs, int channel_count, bool add) noexcept {
  channels_.Set(outputs, channel_count);
  // Each block as its entry says, whatever the blocks before it did.
  if (add != adding_ && channels_.Count() > 0) {
    adding_ = add;
    SetProcess(add ? &ug_vst_out::ProcessAccumulate : &ug_vst_out::ProcessReplace);
  }
}

void ug_vst_out::ProcessReplace(int buffer_offset, int sample_count) {
  WriteChannels<false>(buffer_offset, sample_count);
}

void ug_vst_out::ProcessAccumulate(int buffer_offset, int sample_count) {
  WriteChannels<true>(buffer_offset, sample_count);
}

void ug_vst_out::ReportNonFinite(int channel) noexcept {
  if (nonFiniteReported_) return;
  nonFiniteReported_ = true;
  try {
    ShowMessage(wv::FormatWide(
        "VST Output: output %d of the design carried samples that are not numbers or are "
        "infinite (a module gone unstable); the host gets silence in their place.",
        channel + 1));
  } catch (...) {
  }
}

namespace ug_vst_out_cpp {
namespace {

// Writes or adds `count` samples of `in` into `out`, a sample that is not finite as 0, four
// samples a step and then the remaining zero to three one by one; false when one was not finite.
template <bool kAdd>
bool PutToHost(float* out, const float* in, int count) {
  bool finite = true;
  const auto put = [out, in, &finite](int i) {
    const bool ok = std::isfinite(in[i]);
    finite = finite && ok;
    const float sample = ok ? in[i] : 0.0f;
    if constexpr (kAdd) {
      out[i] += sample;
    } else {
      out[i] = sample;
    }
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    put(i);
    put(i + 1);
    put(i + 2);
    put(i + 3);
  }
  for (; i < count; ++i) put(i);
  return finite;
}

// As PutToHost, each sample times the gain `ramp` steps to.
template <bool kAdd, typename Ramp>
bool PutToHostScaled(float* out, const float* in, int count, Ramp ramp) {
  bool finite = true;
  for (int i = 0; i < count; ++i) {
    const float gain = ramp.Next();
    const bool ok = std::isfinite(in[i]);
    finite = finite && ok;
    const float sample = ok ? in[i] * gain : 0.0f;
    if constexpr (kAdd) {
      out[i] += sample;
    } else {
      out[i] = sample;
    }
  }
  return finite;
}

}  // namespace
}  // namespace ug_vst_out_cpp

// A channel without a plug block is written with silence (replacing) or left as it is (adding).
// A sample that is not finite goes as 0, and the first of an Open is reported. While the channel
// volume is below full or moving, each sample is scaled by its gain: every channel steps the same
// line, and the module's line moves on by the run.
template <bool kAdd>
void ug_vst_out::WriteChannels(int buffer_offset, int sample_count) {
  const bool scaled = gain_ != 1.0f || gainLeft_ > 0;
  int non_finite = -1;  // the first channel with such a sample
  for (std::size_t k = 0; k < channels_.host.size(); ++k) {
    float* out = channels_.host[k];
    if (out == nullptr) continue;
    channels_.host[k] = out + sample_count;
    const float* block = channels_.blocks[k];
    if (block == nullptr) {
      if (!kAdd) std::memset(out, 0, static_cast<std::size_t>(sample_count) * sizeof(float));
      continue;
    }
    const float* in = block + buffer_offset;
    const bool finite = scaled
                            ? ug_vst_out_cpp::PutToHostScaled<kAdd>(out, in, sample_count, Ramp())
                            : ug_vst_out_cpp::PutToHost<kAdd>(out, in, sample_count);
    if (!finite && non_finite < 0) non_finite = static_cast<int>(k);
  }
  if (scaled) {
    GainRamp ramp = Ramp();
    const int steps = std::min(sample_count, ramp.left);
    for (int i = 0; i < steps; ++i) ramp.Next();
    gain_ = ramp.gain;
    gainLeft_ = ramp.left;
    if (gainLeft_ == 0) gainStep_ = 0.0f;
  }
  if (non_finite >= 0) ReportNonFinite(non_finite);
}

// Registration.
const kit::ModuleType ug_vst_out::kType{
    .id = u"VST Output",
    .class_name = u"ug_vst_out",
    .name_string_id = 495,
    .group_string_id = 32829,
    .flags = CF_CONTROL_VIEW_MISC,
};
