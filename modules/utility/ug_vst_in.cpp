/*
 * Brings the host's audio into the engine by copying. SetHostBuffers stores one read pointer per
 * channel; each ProcessCopy call copies its samples into the output blocks and moves the pointers
 * on, so successive sub-blocks read successive parts of the host's buffers. Those buffers must
 * therefore stay valid, and long enough, until the next SetHostBuffers.
 */
#include "modules/utility/ug_vst_in.h"

#include <algorithm>
#include <cstring>

#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "engine/vst_io_bridge.h"

ug_vst_in::~ug_vst_in() { Unregister(); }

void ug_vst_in::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::MidiOut(u"MIDI Out", &midiOut_).Default(u"0"),
                         kit::AudioOut(u"Audio", nullptr, IO_AUTODUPLICATE),
                     });
}

int ug_vst_in::Open() {
  bridge_ = master != nullptr ? master->GetVstIoBridge() : nullptr;
  if (bridge_ != nullptr) bridge_->SetVstInput(this);
  ug_base::Open();
  const int channels = std::max(GetPlugCount() - kFirstAudio, 0);
  host_.assign(static_cast<std::size_t>(channels), nullptr);
  blocks_.assign(static_cast<std::size_t>(channels), nullptr);
  for (int k = 0; k < channels; ++k) {
    UPlug* plug = GetPlug(k + kFirstAudio);
    // The slot of a pin that is not an audio output stays null and ProcessCopy skips it, so slot k
    // still belongs to pin k + kFirstAudio.
    if (plug->direction != DR_OUT || plug->datatype != DT_AUDIO) continue;
    blocks_[static_cast<std::size_t>(k)] = plug->GetSamplePtr();
    // The host's channels stream from the first sample and never change state.
    plug->SetState(clock, ST_RUN);
  }
  if (channels > 0) {
    SetProcess(&ug_vst_in::ProcessCopy);
  } else {
    SetProcess(&ug_base::SleepProcess);
  }
  return 0;
}

int ug_vst_in::Close() {
  Unregister();
  return ug_base::Close();
}

void ug_vst_in::Unregister() noexcept {
  if (bridge_ != nullptr) bridge_->ClearVstInput(this);
  // Close and the destructor both come here; with the pointer cleared, the second call does
  // nothing.
  bridge_ = nullptr;
}

void ug_vst_in::SetHostBuffers(const float* const* inputs, int channel_count) noexcept {
  // With 4 channels here and 2 offered, n is 2: channels 2 and 3 get null, which ProcessCopy turns
  // into silence.
  const int n = inputs != nullptr ? std::clamp(channel_count, 0, ChannelCount()) : 0;
  for (int k = 0; k < ChannelCount(); ++k) {
    host_[static_cast<std::size_t>(k)] = k < n ? inputs[k] : nullptr;
  }
}

void ug_vst_in::ProcessCopy(int buffer_offset, int sample_count) {
  const auto bytes = static_cast<std::size_t>(sample_count) * sizeof(float);
  for (std::size_t k = 0; k < host_.size(); ++k) {
    float* block = blocks_[k];
    const float* source = host_[k];
    if (block != nullptr) {
      if (source != nullptr) {
        std::memcpy(block + buffer_offset, source, bytes);
      } else {
        std::memset(block + buffer_offset, 0, bytes);
      }
    }
    if (source != nullptr) host_[k] = source + sample_count;
  }
}

// Registration.
const kit::ModuleType ug_vst_in::kType{
    .id = u"VST Input",
    .class_name = u"ug_vst_in",
    .name_string_id = 494,
    .group_string_id = 32829,
    .flags = CF_CONTROL_VIEW_MISC,
};
