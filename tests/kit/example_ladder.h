// A demonstration of the group road (kit/lanes.h), in the tests and benchmarks only: "Example
// Ladder", a four-stage ladder-like recursion with a soft clip (the shape of the ladder filter),
// computed one clone at a time and, on its group road, clones side by side in lanes. The two
// roads give the same bits.
#pragma once

#include "engine/module_registry.h"
#include "kit/lanes.h"
#include "kit/module_kit.h"

namespace example_ladder {

// One sample: the input less the fed-back last stage, clipped softly (u - 4/27 u^3 on -1.5 ..
// 1.5), through four one-pole stages of coefficient g.
template <typename V>
inline V Step(V x, V g, V r, V& s1, V& s2, V& s3, V& s4) {
  V u = x - r * s4;
  u = kit::MaxOr(kit::MinOr(u, V(1.5f)), V(-1.5f));
  u = u - u * u * u * V(0.148148149f);
  s1 = s1 + g * (u - s1);
  s2 = s2 + g * (s1 - s2);
  s3 = s3 + g * (s2 - s3);
  s4 = s4 + g * (s3 - s4);
  return s4;
}

}  // namespace example_ladder

// "Example Ladder": Out = the ladder of Signal. While "Signal" streams, the ladder runs with its
// group form; once "Signal" holds, it rings on (one clone at a time, in another process function)
// for kRingSamples, then clears its stages, holds 0 and sleeps.
class ug_example_ladder : public kit::Module<ug_example_ladder> {
 public:
  enum PinId { kSignal = 0, kCutoff = 1, kResonance = 2, kOut = 3 };
  static constexpr int kRingSamples = 300;
  static inline const kit::ModuleType kType{
      .id = u"Example Ladder",
      .class_name = u"ug_example_ladder",
      .flags = CF_STRUCTURE_VIEW,
  };

  void ListInterface(kit::PinList& pins) override {
    kit::Declare(pins, {
                           kit::AudioIn(u"Signal", &in_).Default(u"0"),
                           kit::FloatIn(u"Cutoff", &cutoff_).Default(u"0.3"),
                           kit::FloatIn(u"Resonance", &resonance_).Default(u"3"),
                           kit::AudioOut(u"Out", &out_),
                       });
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type) override {
    g_ = cutoff_;
    r_ = resonance_;
    const bool streaming = GetPlug(kSignal)->state == ST_RUN;
    if (streaming == !ringing_ && GetProcess() != &ug_base::ProcessNothing) return;
    ringing_ = !streaming;
    if (streaming) {
      SetProcess(&ug_example_ladder::Ladder, kit::GroupForm<ug_example_ladder, Lanes>);
      GetPlug(kOut)->SetState(time, ST_RUN);
    } else {
      SetProcess(&ug_example_ladder::Ring);
      ScheduleCall(time + kRingSamples, &ug_example_ladder::Settle);
    }
  }
  void Ladder(int offset, int count) {
    const float g = g_, r = r_;
    float s1 = s1_, s2 = s2_, s3 = s3_, s4 = s4_;
    for (int i = offset; i < offset + count; ++i) {
      out_[i] = example_ladder::Step(in_[i], g, r, s1, s2, s3, s4);
    }
    s1_ = s1, s2_ = s2, s3_ = s3, s4_ = s4;
  }
  void Ring(int offset, int count) { Ladder(offset, count); }
  void Settle() {
    if (!ringing_) return;  // streaming again since the call was scheduled
    s1_ = s2_ = s3_ = s4_ = 0.0f;
    GetPlug(kOut)->SetState(clock, ST_STATIC);
    StartHoldAfterOneSample();
  }

  // Group calls made with this clone in lane 0 (the tests check that grouping happened).
  int group_calls = 0;

  // The group form of Ladder.
  struct Lanes {
    template <typename V>
    static void Run(ug_example_ladder* const* lanes, int count, int offset, int n) {
      using T = ug_example_ladder;
      constexpr int kWidth = V::kWidth;
      ++lanes[0]->group_calls;
      const kit::LaneIn<V> in(lanes, &T::in_, offset);
      const kit::LaneOut<V> out(lanes, &T::out_, offset);
      const V g = kit::Gather<V>(lanes, &T::g_);
      const V r = kit::Gather<V>(lanes, &T::r_);
      V s1 = kit::Gather<V>(lanes, &T::s1_);
      V s2 = kit::Gather<V>(lanes, &T::s2_);
      V s3 = kit::Gather<V>(lanes, &T::s3_);
      V s4 = kit::Gather<V>(lanes, &T::s4_);
      int i = 0;
      for (; i + kWidth <= n; i += kWidth) {
        V x[kWidth];
        in.LoadTransposed(i, x);
        for (int j = 0; j < kWidth; ++j) x[j] = example_ladder::Step(x[j], g, r, s1, s2, s3, s4);
        out.StoreTransposed(i, x);
      }
      for (; i < n; ++i) out.Store(i, example_ladder::Step(in.Load(i), g, r, s1, s2, s3, s4));
      kit::Scatter(s1, lanes, count, &T::s1_);
      kit::Scatter(s2, lanes, count, &T::s2_);
      kit::Scatter(s3, lanes, count, &T::s3_);
      kit::Scatter(s4, lanes, count, &T::s4_);
    }
  };

 private:
  float* in_ = nullptr;
  float* out_ = nullptr;
  float cutoff_ = 0.3f;
  float resonance_ = 3.0f;
  float g_ = 0.3f;
  float r_ = 3.0f;
  float s1_ = 0.0f, s2_ = 0.0f, s3_ = 0.0f, s4_ = 0.0f;
  bool ringing_ = false;
};
