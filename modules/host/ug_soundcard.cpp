#include "modules/host/ug_soundcard.h"

#include <algorithm>
#include <string>

#include "engine/module_registry.h"

namespace {

// Pin i is named by its number plus one: "1" to "12".
std::u16string PinName(int i) {
  const std::string digits = std::to_string(i + 1);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void ug_soundcard_out_base::WriteChunks(int offset, int count) {
  if (device_ == nullptr) return;
  const int channels = std::clamp<int>(channel_count_, 0, kMaxChannels);
  for (int c = 0; c < channels; ++c) chunk_pointers_[c] = scratch_[c].data();
  float g = gain_;
  while (count > 0) {
    const int chunk = std::min(count, kChunk);
    for (int c = channels - 1; c >= 0; --c) {
      g = gain_;
      const float* in = inputs_[c];
      float* out = scratch_[c].data();
      for (int i = 0; i < chunk; ++i) {
        out[i] = in != nullptr ? g * in[offset + i] : 0.0f;
        g = std::clamp(g + gain_step_, 0.0f, 1.0f);
      }
    }
    if (channels == 0) {  // no channel: the ramp still moves with the samples
      for (int i = 0; i < chunk; ++i) g = std::clamp(g + gain_step_, 0.0f, 1.0f);
    }
    device_->Write(chunk, chunk_pointers_.data());
    gain_ = g;
    offset += chunk;
    count -= chunk;
  }
}

void ug_soundcard_in::ListInterface(kit::PinList& pins) {
  for (int i = 0; i < 12; ++i) {
    pins.push_back(kit::AudioOut(PinName(i), &outputs_[i]).Make());
  }
}

ug_soundcard_out::ug_soundcard_out() { flags |= UGF_POLY_AGGREGATOR; }

void ug_soundcard_out::ListInterface(kit::PinList& pins) {
  for (int i = 0; i < 12; ++i) {
    pins.push_back(kit::AudioIn(PinName(i), &inputs_[i], IO_LINEAR_INPUT).Make());
  }
}

// Registration, last.
const kit::ModuleType ug_soundcard_in::kType{
    .id = u"Sound In",
    .class_name = u"ug_soundcard_in",
    .name_string_id = 516,
    .group_string_id = 323,
    .flags = CF_STRUCTURE_VIEW,
};

const kit::ModuleType ug_soundcard_out::kType{
    .id = u"Sound Out",
    .class_name = u"ug_soundcard_out",
    .name_string_id = 515,
    .group_string_id = 323,
    .flags = CF_STRUCTURE_VIEW,
};
