#include "engine/smart_output.h"

#include <algorithm>

#include "engine/audio_master_interface.h"
#include "engine/samp_block.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"

smart_output::smart_output(int curve, int default_ramp)
    : default_ramp_(default_ramp), curve_(curve) {}

int smart_output::SubBlockSize() const {
  const IWvAudioMaster* master = output_ && output_->owner ? output_->owner->master : nullptr;
  return master ? master->GetBlockSize() : 0;
}

void smart_output::Init(UPlug* output) {
  output_ = output;
  hold_countdown_ = SubBlockSize();
  target_ = 1.0f;  // differs from 0, so the next call is a change
  SetValueRamped(0, 0.0f, 0);
}

void smart_output::SetValueRamped(SampleTime time, float target, int samples) {
  if (target == target_ && holding_) return;
  holding_ = false;
  const int n = (samples < 1 || curve_ == kJump) ? 1 : samples;
  const double delta = static_cast<double>(target) - value_;
  if (curve_ == kCubic && n > 1) {
    // Smoothstep 3t^2 - 2t^3 at t = k/n, k = 1..n, stepped by forward differences.
    const double n3 = static_cast<double>(n) * n * n;
    ramp_value_ = value_ + (3.0 * n - 2.0) * delta / n3;
    d1_ = (9.0 * n - 14.0) * delta / n3;
    d2_ = (6.0 * n - 24.0) * delta / n3;
    d3_ = -12.0 * delta / n3;
  } else {
    ramp_value_ = value_ + delta / n;
    d1_ = delta / n;
    d2_ = d3_ = 0.0;
  }
  ramp_remaining_ = n - 1;
  target_ = target;
  if (n > 1 && output_ != nullptr) output_->SetState(time, ST_RUN);
}

void smart_output::Process(int offset, int count, bool& can_sleep) {
  float* out = output_ ? output_->GetSamplePtr() : nullptr;
  if (out == nullptr || count <= 0) return;
  out += offset;
  if (holding_) {
    if (hold_countdown_ > 0) {
      std::fill_n(out, std::min(hold_countdown_, count), value_);
      hold_countdown_ -= count;
      can_sleep = false;
    }
    return;
  }
  can_sleep = false;
  for (int i = 0; i < count; ++i) {
    if (ramp_remaining_ <= 0) {
      // The ramp ends on this sample: land exactly on the target and hold from here.
      std::fill(out + i, out + count, target_);
      value_ = target_;
      holding_ = true;
      hold_countdown_ = SubBlockSize();
      const IWvAudioMaster* master = output_->owner ? output_->owner->master : nullptr;
      const SampleTime start = master ? master->GetSubBlockStart() : 0;
      output_->SetState(start + offset + i, ST_STATIC);
      return;
    }
    out[i] = static_cast<float>(ramp_value_);
    ramp_value_ += d1_;
    d1_ += d2_;
    d2_ += d3_;
    --ramp_remaining_;
  }
  value_ = out[count - 1];
}

void smart_output::RestartStaticFill() {
  if (hold_countdown_ > 0) hold_countdown_ = SubBlockSize();
}
