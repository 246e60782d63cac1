/*
 * Copies the host's input channels into the design's audio pins, one sub-block at a time. Open
 * registers the module with the bridge and readies the pins' blocks. The host's pointers then
 * arrive through SetHostBuffers, and ProcessCopy moves them on as it reads, so the sub-blocks of a
 * host block must run in order and once each.
 */
#include "modules/host/ug_vst_in.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/uplug.h"
#include "kit/vst_io_bridge.h"
#include "platform/text/numbers.h"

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
  nonFiniteReported_ = false;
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
  // With bridge_ null a second call does nothing, so the destructor can follow Close.
  if (bridge_ != nullptr) bridge_->ClearVstInput(this);
  bridge_ = nullptr;
}

void ug_vst_in::SetHostBuffers(const float* const* inputs, int channel_count) noexcept {
  channels_.Set(inputs, channel_count);
}

void ug_vst_in::ProcessCopy(int buffer_offset, int sample_count) {
  const auto bytes = static_cast<std::size_t>(sample_count) * sizeof(float);
  int non_finite = -1;  // the first channel with such a sample
  for (std::size_t k = 0; k < channels_.host.size(); ++k) {
    float* block = channels_.blocks[k];
    // The host pointer already stands at this run's first sample; buffer_offset applies to the
    // pin's block alone. After a run of 64 samples, the next one reads from the host's sample 64.
    const float* source = channels_.host[k];
    if (block != nullptr) {
      if (source != nullptr) {
        // Every finite sample passes: the host's input is held to no bound.
        if (!CopyWithinBound(block + buffer_offset, source, sample_count,
                             std::numeric_limits<float>::max()) &&
            non_finite < 0) {
          non_finite = static_cast<int>(k);
        }
      } else {
        std::memset(block + buffer_offset, 0, bytes);
      }
    }
    // Moves on even when the pin has no block, which keeps the channels at one common position.
    if (source != nullptr) channels_.host[k] = source + sample_count;
  }
  if (non_finite >= 0) ReportNonFinite(non_finite);
}

void ug_vst_in::ReportNonFinite(int channel) noexcept {
  if (nonFiniteReported_) return;
  // Set before the message is built, so a failed attempt is not repeated in later runs. The catch
  // is needed because an exception leaving this noexcept method would end the program.
  nonFiniteReported_ = true;
  try {
    ShowMessage(wv::FormatWide(
        "VST Input: input %d from the host carried samples that are not numbers or are "
        "infinite; the design gets silence in their place.",
        channel + 1));
  } catch (...) {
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
