#include "modules/host/ug_vst_in.h"

#include <algorithm>
#include <cstring>

#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "kit/vst_io_bridge.h"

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
  channels_.Open(*this, kFirstAudio, DR_OUT);
  const int channels = channels_.Count();
  for (int k = 0; k < channels; ++k) {
    // The host's channels stream from the first sample and never change state.
    if (channels_.blocks[static_cast<std::size_t>(k)] != nullptr) {
      GetPlug(k + kFirstAudio)->SetState(clock, ST_RUN);
    }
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
  bridge_ = nullptr;
}

void ug_vst_in::SetHostBuffers(const float* const* inputs, int channel_count) noexcept {
  channels_.Set(inputs, channel_count);
}

void ug_vst_in::ProcessCopy(int buffer_offset, int sample_count) {
  const auto bytes = static_cast<std::size_t>(sample_count) * sizeof(float);
  for (std::size_t k = 0; k < channels_.host.size(); ++k) {
    float* block = channels_.blocks[k];
    const float* source = channels_.host[k];
    if (block != nullptr) {
      if (source != nullptr) {
        std::memcpy(block + buffer_offset, source, bytes);
      } else {
        std::memset(block + buffer_offset, 0, bytes);
      }
    }
    if (source != nullptr) channels_.host[k] = source + sample_count;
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
