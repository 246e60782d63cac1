// What the control modules and switches cost. Targets: a "Slider" ramp at most 1.5 ns per sample
// and nothing while asleep between moves; a "List Entry" value or a short "Text Entry" text
// delivered (the pin event handled and the value sent on to a wired input) in at most 200 ns;
// both switches at most 0.5 ns per sample while copying.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "modules/controls/ug_combobox.h"
#include "modules/controls/ug_slider.h"
#include "modules/controls/ug_switch.h"
#include "modules/controls/ug_switch2.h"
#include "modules/controls/ug_text_entry.h"
#include "tests/support/test_modules.h"

namespace control_modules_bench {
namespace {

constexpr int kBlock = wvbench::ModuleRig::kBlock;

float Sine(long n) { return 0.5f * std::sin(0.01f * static_cast<float>(n)); }

// A value input that takes what arrives and sleeps.
class Sink : public ug_base {
 public:
  explicit Sink(int datatype) : datatype_(datatype) {}
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    void* value = datatype_ == DT_TEXT ? static_cast<void*>(&text_) : &choice_;
    pins.push_back(std::make_unique<InterfaceObject>(
        value, datatype_ == DT_TEXT ? VariableType::Text : VariableType::Int16, u"In", DR_IN,
        datatype_, u"0"));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&ug_base::SleepProcess);
    return 0;
  }

 private:
  int datatype_;
  std::int16_t choice_ = 0;
  std::u16string text_;
};

// The built-in types on the real engine, with the controls and switches set up as a design sets
// them up.
struct Rig : wvbench::ModuleRig {
  template <typename T>
  T* Add(std::unique_ptr<T> module) {
    return wvtest::AddModule(*root, std::move(module));
  }
  // A wired "patchValue" (the hidden driver a design's default gives it).
  ug_base* Control(std::u16string_view type, int patch_value_pin) {
    ug_base* module = root->CreateModule(type);
    module->GetPlug(patch_value_pin)->SetDefault(u"0");
    return module;
  }
  // A switch with `count` wired audio pins of `direction` after its two declared ones.
  ug_base* Switch(std::u16string_view type, int direction, int count) {
    ug_base* module = root->CreateModule(type);
    for (int k = 0; k < count; ++k) {
      UPlug* plug = module->AddPlug(std::make_unique<UPlug>(module, direction, DT_AUDIO));
      plug->CreateValueStorage(kBlock);
    }
    return module;
  }
};

// A knob moved between 0 and 10 V: each iteration one whole ramp (the rate / 32 samples) from the
// pin event on; the hold and the sleep that follow are in the next iteration's first block.
void BM_SliderRamp(benchmark::State& state) {
  Rig rig;
  ug_base* slider = rig.Control(u"Slider", ug_slider::kPatchValue);
  rig.Start();
  const int ramp = static_cast<int>(rig.engine.GetSampleRate()) / 32;
  ScopedFpuGuard fpu;
  float volts = 0.0f;
  for (auto _ : state) {
    volts = 10.0f - volts;
    slider->PostPinEvent(rig.engine.GetNow(), ug_slider::kPatchValue, DT_FLOAT, &volts, 4);
    rig.engine.ProcessBlock(ramp);
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ramp,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SliderRamp);

// 100 sliders asleep between moves: what a 512-sample block costs per module and sample.
void BM_SliderAsleep(benchmark::State& state) {
  Rig rig;
  constexpr int kModules = 100;
  for (int m = 0; m < kModules; ++m) rig.Control(u"Slider", ug_slider::kPatchValue);
  rig.MeasureAsleep(state, kModules);
}
BENCHMARK(BM_SliderAsleep);

// One value an iteration, posted to "patchValue" and sent on to a wired input, with the one
// sub-block the engine runs to deliver it (everything else asleep).
void MeasureDelivery(benchmark::State& state, Rig& rig, ug_base* module, int pin, int datatype,
                     const std::function<std::pair<const void*, int>(int)>& value) {
  ScopedFpuGuard fpu;
  int n = 0;
  for (auto _ : state) {
    const auto [data, size] = value(n++);
    module->PostPinEvent(rig.engine.GetNow(), pin, datatype, data, size);
    rig.engine.ProcessBlock(kBlock);
  }
  state.counters["ns_per_value"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ListEntryValue(benchmark::State& state) {
  Rig rig;
  ug_base* list = rig.Control(u"List Entry", ug_combobox::kPatchValue);
  auto* sink = rig.Add(std::make_unique<Sink>(DT_ENUM));
  ug_base::ConnectPlugs(list->GetPlug(ug_combobox::kChoice), sink->GetPlug(0));
  rig.Start();
  std::int32_t choice = 0;
  MeasureDelivery(state, rig, list, ug_combobox::kPatchValue, DT_ENUM, [&choice](int n) {
    choice = n % 8;
    return std::pair<const void*, int>(&choice, 4);
  });
}
BENCHMARK(BM_ListEntryValue);

// Short texts (more than fit inside an event) of one length, so nothing allocates.
void BM_TextEntryText(benchmark::State& state) {
  Rig rig;
  ug_base* entry = rig.Control(u"Text Entry", ug_text_entry::kPatchValue);
  auto* sink = rig.Add(std::make_unique<Sink>(DT_TEXT));
  ug_base::ConnectPlugs(entry->GetPlug(ug_text_entry::kTextOut), sink->GetPlug(0));
  rig.Start();
  const std::u16string texts[] = {u"take1.wav", u"take2.wav"};
  MeasureDelivery(state, rig, entry, ug_text_entry::kPatchValue, DT_TEXT, [&texts](int n) {
    const std::u16string& text = texts[n % 2];
    return std::pair<const void*, int>(text.data(), static_cast<int>(text.size() * 2));
  });
}
BENCHMARK(BM_TextEntryText);

// "Switch (1->Many)" with four outputs and "Switch (Many->1)" with four inputs, each copying a
// streaming signal.
void BM_SwitchOneToManyCopy(benchmark::State& state) {
  Rig rig;
  ug_base* sw = rig.Switch(u"Switch (1->Many)", DR_OUT, 4);
  rig.StreamInto(sw, ug_switch::kInput, Sine);
  sw->GetPlug(ug_switch::kChoice)->SetDefault(u"2");
  rig.Start();
  Rig::MeasureProcess(state, sw);
}
BENCHMARK(BM_SwitchOneToManyCopy);

void BM_SwitchManyToOneCopy(benchmark::State& state) {
  Rig rig;
  ug_base* sw = rig.Switch(u"Switch (Many->1)", DR_IN, 4);
  for (int k = 0; k < 4; ++k) rig.StreamInto(sw, ug_switch2::kFirstInput + k, Sine);
  sw->GetPlug(ug_switch2::kChoice)->SetDefault(u"2");
  rig.Start();
  Rig::MeasureProcess(state, sw);
}
BENCHMARK(BM_SwitchManyToOneCopy);

}  // namespace
}  // namespace control_modules_bench
