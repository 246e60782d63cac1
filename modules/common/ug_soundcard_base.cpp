/*
 * Scales input samples by a gain ramp into per-channel scratch and hands them to the device,
 * carrying the gain over between chunks and calls.
 */
#include "modules/common/ug_soundcard_base.h"

#include <algorithm>

void ug_soundcard_out_base::WriteChunks(int offset, int count) {
  if (device_ == nullptr) return;
  const int channels = std::clamp<int>(channel_count_, 0, kMaxChannels);
  for (int c = 0; c < channels; ++c) chunk_pointers_[c] = scratch_[c].data();
  float g = gain_;
  while (count > 0) {
    // A count of 100 goes out as 40, 40 and 20.
    const int chunk = std::min(count, kChunk);
    for (int c = channels - 1; c >= 0; --c) {
      // Each channel replays the ramp from gain_, which must stay unchanged until the last channel
      // is done.
      g = gain_;
      const float* in = inputs_[c];
      float* out = scratch_[c].data();
      for (int i = 0; i < chunk; ++i) {
        // A null input writes silence while the ramp still advances.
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
