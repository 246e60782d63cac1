// "Pan": places "Input" between "Left Out" and "Right Out" under "Pan" (-5 V all left, +5 V all
// right, beyond that the ends) and scales both by "Volume" through the "db Curve" (10 V the
// input's own level, 0 V silence, above 10 V the decibel law goes on at 3.8888888 dB per volt).
//
// With p = 0.5 - pan (1.0 = 10 V) held to 0..1, NaN taken as 0, the "Fade Law" gives the pair of
// gains: 0 linear (p, 1 - p), 1 the "Equal Power Curve" and 2 the "Sin Equal Power Curve"
// (curve(p), curve(1 - p)); both curves are 0.7071 at the centre. The two fade curves are
// shared tables (key -1) filled by the first "Pan" or "X-Mix" of an instance; "X-Mix"
// (ug_cross_fade) derives from this class and reuses its Open, gains and polyphony rule.
//
// While "Pan" and "Volume" hold their values the gains are computed once per change and each
// sample costs two multiplications. A streaming pan or volume evaluates the gains per sample,
// four samples at a time, a held volume's gain once per run (the same arithmetic as the held
// road, so the curve laws give the same bits; the linear law multiplies in another order). Whenever
// the result cannot change (a held "Input" or "Volume" of exactly 0, or nothing streaming) both
// outputs are announced static, written for one sub-block, and the module sleeps.
//
// Audio thread once open (Open fills the shared tables while the engine starts).
#pragma once

#include <cstdint>
#include <vector>

#include "kit/module_kit.h"

class ug_pan : public kit::Module<ug_pan> {
 public:
  enum PinId { kInput = 0, kPan = 1, kLeftOut = 2, kRightOut = 3, kVolume = 4, kFadeLaw = 5 };
  // The stored values of "Fade Law"; any other value reads the sine curve, as 2 does.
  enum FadeLaw : std::int16_t { kEqualIntensity = 0, kEqualPower = 1, kSquareRoot = 2 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // Fills the shared curves, selects the fade curve, then ug_base::Open.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  // Plug 0 is fed by a polyphonic signal and so is plug 1 or plug 4.
  bool NeedsPolyphony() const override;

  // The left and right gains of the pan value x alone (no volume).
  void CalcGains(float x);
  // The current fade curve: "Equal Power Curve" for law 1, else "Sin Equal Power Curve".
  void SelectCurve();
  // The volume gain of x: the "db Curve" up to 1.0 (NaN and x below 0 read 0), the decibel law
  // above it; denormals flushed to 0.
  float VolumeGain(float x) const;
  // Gets or fills the two shared fade curves.
  void BuildFadeCurves();

  void ProcessStaticGains(int buffer_offset, int sample_count);
  void ProcessCurveStreaming(int buffer_offset, int sample_count);
  void ProcessLinearStreaming(int buffer_offset, int sample_count);

  float LeftGain() const { return left_gain_; }
  float RightGain() const { return right_gain_; }

 protected:
  // 0.5 - x held to 0..1; NaN gives 0.
  static float PanPosition(float x) {
    float p = 0.5f - x;
    p = p > 0.0f ? p : 0.0f;
    return p < 1.0f ? p : 1.0f;
  }
  // The streaming roads: a curve law or the linear one, with a streaming volume or a held one
  // (one gain for the run).
  template <bool kCurve, bool kVolumeStreams>
  void Streaming(int buffer_offset, int sample_count);
  // The current fade curve read at p (0..1).
  float Curve(float p) const;
  // After ug_base::Open: finds the plugs of the type and points inputs without a block at
  // zero_block_; false (a plug or an output block missing) puts the module to sleep for good.
  virtual bool OpenBlocks();
  // An audio plug of that id and direction, else null.
  UPlug* AudioPlug(int id, int direction) const;
  // `block`, or a block of zeros when it is null.
  float* OrZeros(float* block);

  std::int16_t fade_law_ = kEqualPower;
  const float* current_curve_ = nullptr;
  const float* equal_power_ = nullptr;
  const float* sine_ = nullptr;
  const float* volume_curve_ = nullptr;
  float left_gain_ = 0.0f;
  float right_gain_ = 0.0f;
  float* input_ = nullptr;
  float* pan_ = nullptr;
  float* left_out_ = nullptr;
  float* right_out_ = nullptr;
  float* volume_ = nullptr;
  bool ready_ = false;
  bool volume_streams_ = false;

 private:
  UPlug* input_plug_ = nullptr;
  UPlug* pan_plug_ = nullptr;
  UPlug* volume_plug_ = nullptr;
  UPlug* left_plug_ = nullptr;
  UPlug* right_plug_ = nullptr;
  std::vector<float> zero_block_;
};
