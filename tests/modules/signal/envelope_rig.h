// One envelope module on the module bench for the envelope tests: drivers on the pins a test
// sets, the declared defaults on the rest, "Signal Out" recorded from time 0.
#pragma once

#include <functional>
#include <vector>

#include "modules/built_in_modules.h"
#include "tests/modules/common/voice_tap.h"
#include "tests/support/module_bench.h"

namespace wvtest {

// The samples equal the model from `from` to the model's end, reporting the first that differs.
inline testing::AssertionResult SameSamples(const std::vector<float>& samples,
                                            const std::vector<float>& model, SampleTime from = 0) {
  if (samples.size() < model.size()) {
    return testing::AssertionFailure() << "only " << samples.size() << " samples";
  }
  for (auto t = static_cast<std::size_t>(from); t < model.size(); ++t) {
    if (samples[t] != model[t]) {
      return testing::AssertionFailure()
             << "sample " << t << " is " << samples[t] << ", the model has " << model[t];
    }
  }
  return testing::AssertionSuccess();
}

template <typename Envelope>
struct EnvelopeRig {
  EnvelopeRig(int host_block, float rate, const char16_t* type) : bench(host_block, rate) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    envelope = bench.AddAs<Envelope>(type);
  }
  Driver& Drive(const char16_t* pin) { return bench.Drive(envelope, pin); }
  // The first run applies the defaults and starts recording.
  const std::vector<float>& Run(SampleTime samples) {
    if (out == nullptr) {
      ApplyDeclaredDefaults(envelope);
      out = &bench.Record(envelope, u"Signal Out");
    }
    bench.Run(static_cast<int>(samples));
    return out->samples;
  }

  // A note from rest: the gate rises at `rise` and falls 3 sub-blocks and 5 samples after the hold
  // begins at `hold`; model(fall) gives every sample up to the rest. The envelope sleeps in the
  // hold and at rest, allocates nothing, writes the model exactly, and announces the rest at 0, a
  // stream at the rise and at the fall, a value at the hold and at the rest.
  void CheckNote(SampleTime rise, SampleTime hold,
                 const std::function<std::vector<float>(SampleTime fall)>& model) {
    const SampleTime fall = hold + 3 * bench.SubBlock() + 5;
    std::vector<float> expected = model(fall);
    const auto rest = static_cast<SampleTime>(expected.size());
    Drive(u"Gate").Hold(0.0).Hold(0.1, rise).Hold(0.0, fall);
    Run(hold + 2 * bench.SubBlock());
    EXPECT_FALSE(bench.OnRunList(envelope)) << "asleep while it holds";
    const std::vector<float>& s = Run(rest + 2 * bench.SubBlock() - bench.Now());
    EXPECT_FALSE(bench.OnRunList(envelope)) << "asleep at rest";
    EXPECT_EQ(bench.Allocations(), 0);
    expected.resize(s.size(), 0.0f);
    EXPECT_TRUE(SameSamples(s, expected));
    EXPECT_EQ(
        out->states,
        (std::vector<StateChange>{
            {0, ST_STATIC}, {rise, ST_RUN}, {hold, ST_STATIC}, {fall, ST_RUN}, {rest, ST_STATIC}}));
  }

  ModuleBench bench;
  Envelope* envelope = nullptr;
  Recorder* out = nullptr;
};

}  // namespace wvtest
