// Panel value bindings: an array pin's element change reaching its observers, a parameter value
// change through a converter to its GUI pins, and binding panel pins to patch-parameter fields.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/patch_rig.h"
#include "patch/gui_patch_automator.h"
#include "values/gui_adapters.h"
#include "values/gui_array_pin.h"
#include "values/gui_pin_typed.h"

namespace gui_values_bench {
namespace {

// Keeps no tally: passing the index to DoNotOptimize stops the compiler from dropping the call.
class Count : public IGuiPinUpdateDelegate {
 public:
  void OnPinUpdate(int index) override { benchmark::DoNotOptimize(index); }
};

// A single raw write of one float (4 bytes) to `out` per iteration fans out to four connected
// pins, each with its own delegate.
void BM_ArrayElementChangeTo4Observers(benchmark::State& state) {
  GuiArrayPin<float, StoragePolicyOutput, kGuiArrayVoices> out;
  GuiArrayPin<float, StoragePolicyInput, kGuiArrayVoices> in[4];
  for (auto& pin : in) {
    pin.AddUpdateDelegate(new Count);
    pin.ConnectTo(&out);
  }
  float value = 0.0f;
  for (auto _ : state) {
    value += 1.0f;
    out.SetValueRaw(&value, 4, 17);
  }
}
BENCHMARK(BM_ArrayElementChangeTo4Observers);

// Each write to the parameter passes through the converter's control and on to the four pins,
// which connect to the converter and not to the parameter.
void BM_ParameterChangeThroughConverterTo4Pins(benchmark::State& state) {
  variable<float, MetaData_ranged<float>> parameter;
  GuiPinIn<float> pins[4];
  auto* converter = new in_gui_converter<float, MetaData_ranged<float>>();
  converter->GetControl()->ConnectTo(&parameter);
  for (auto& pin : pins) {
    pin.AddUpdateDelegate(new Count);
    pin.ConnectTo(converter);
  }
  float value = 0.0f;
  for (auto _ : state) {
    value += 1.0f;
    parameter.SetValue(value, nullptr);
  }
}
BENCHMARK(BM_ParameterChangeThroughConverterTo4Pins);

// The manager and its parameters are built once, untimed. An iteration's time covers making the
// automator and the pins, binding them, and destroying both, the pins first.
void BM_Bind100ParameterFields(benchmark::State& state) {
  constexpr int kFields = 100;
  CPatchManager manager;
  wvbench::AddFloatParameters(manager, kFields);
  for (auto _ : state) {
    GuiPatchAutomator automator(&manager);
    std::vector<GuiPinIn<float>> pins(kFields);
    // Binds ids 1000 to 1099, one to a pin. The vector has its full size before the loop, so the
    // pin addresses handed over stay valid while the automator is in use.
    for (int i = 0; i < kFields; ++i) automator.ConnectGuiPin(1000 + i, 0, &pins[i], false);
    benchmark::DoNotOptimize(automator.BindingCount());
  }
}
BENCHMARK(BM_Bind100ParameterFields)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace gui_values_bench
