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
  // The ramp's samples of this run, accumulated in locals (each sample adds its step to the
  // last): a line adds a constant step, the curve steps its differences as well.
  const int ramp = std::min(count, std::max(ramp_remaining_, 0));
  double v = ramp_value_;
  if (curve_ == kCubic) {
    double d1 = d1_, d2 = d2_;
    const double d3 = d3_;
    for (int i = 0; i < ramp; ++i) {
      out[i] = static_cast<float>(v);
      v += d1;
      d1 += d2;
      d2 += d3;
    }
    d1_ = d1;
    d2_ = d2;
  } else {
    const double step = d1_;
    for (int i = 0; i < ramp; ++i) {
      out[i] = static_cast<float>(v);
      v += step;
    }
  }
  ramp_value_ = v;
  ramp_remaining_ -= ramp;
  if (ramp == count) {
    value_ = out[count - 1];
    return;
  }
  // The ramp ends on this sample: land exactly on the target and hold from here.
  std::fill(out + ramp, out + count, target_);
  value_ = target_;
  holding_ = true;
  hold_countdown_ = SubBlockSize();
  const IWvAudioMaster* master = output_->owner ? output_->owner->master : nullptr;
  const SampleTime start = master ? master->GetSubBlockStart() : 0;
  output_->SetState(start + offset + ramp, ST_STATIC);
}

void smart_output::RestartStaticFill() {
  if (hold_countdown_ > 0) hold_countdown_ = SubBlockSize();
}
