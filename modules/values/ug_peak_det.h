// "Peak Follower": an envelope follower. The output follows the absolute value of "Signal in",
// rising with the time constant "Attack" and falling with "Decay" (1 V = 1 ms; the defaults 8 V
// and 7 V give 8 ms and 7 ms; at most 0.01 ms: a time at or below 0.01 ms, NaN included, is
// taken as 0.01 ms). The output streams from Open and the module never sleeps.
//
// A time v (1.0 = 10 V) gives the coefficient exp(-100 / (max(v, 0.001) x rate)), the quotient
// a float and the exponential libm's single-precision one. Held times are turned into coefficients
// when they arrive (FollowFixed); streaming ones for every sample (FollowModulated, two
// exponentials a sample). Both run the same step, so constant streaming times give the held path's
// bits.
//
// Audio thread once open; never allocates.
#pragma once

#include <cmath>
#include <vector>

#include "kit/module_kit.h"

// One sample: level := a + (level - a) x c with c the attack coefficient while |x| is above the
// level, the decay one otherwise; then (level + 1e-18) - 1e-18, which rounds a small level to a
// multiple of the float spacing near 1e-18 (about 1.03e-25), so the level never becomes a denormal
// number, even without the floating-point guard. A decay ends exactly at 0 only when each step
// takes at least half that spacing off (the shortest times); a longer one settles on the last
// multiple its step cannot leave (about 1.6e-23 at 7 ms, -460 dB) and stays there.
inline float PeakFollowStep(float level, float x, float attack, float decay) noexcept {
  const float a = std::fabs(x);
  const float c = a > level ? attack : decay;
  level = a + (level - a) * c;
  return (level + 1e-18f) - 1e-18f;
}

class ug_peak_det : public kit::Module<ug_peak_det> {
 public:
  enum PinId { kSignalIn = 0, kAttack = 1, kDecay = 2, kSignalOut = 3 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // "Signal Out" streams; the coefficients start at the pins' defaults (8 V, 7 V).
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // The coefficient of a time v (1.0 = 10 V) at a rate.
  static float Coefficient(float v, float sample_rate) noexcept;

  void FollowFixed(int buffer_offset, int sample_count);
  void FollowModulated(int buffer_offset, int sample_count);

  // For tests.
  float Attack() const { return attack_; }
  float Decay() const { return decay_; }
  float Level() const { return level_; }

 private:
  float level_ = 0.0f;
  float attack_ = 0.0f;
  float decay_ = 0.0f;
  float sample_rate_ = 0.0f;
  float* input_ = nullptr;
  float* attack_in_ = nullptr;
  float* decay_in_ = nullptr;
  float* out_ = nullptr;
  std::vector<float> zeros_;  // what an input without a signal reads
};
