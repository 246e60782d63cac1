// A rig for the cost of small module types: modules of the bench's registry in a root container
// on a real engine (sub-block 96), with streamed signals into some inputs and pin defaults for
// the others. MeasureProcess times a module's present process function directly, one sub-block
// an iteration, and reports nanoseconds per sample; ProcessBlock times whole engine blocks (for
// modules that should cost nothing once their held inputs have settled).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "tests/support/test_modules.h"

namespace small_module_rig {

inline constexpr int kSubBlock = 96;

// Streams signal(n) for the running sample count n.
class SignalSource : public ug_base {
 public:
  explicit SignalSource(std::function<float(long)> signal) : signal_(std::move(signal)) {}
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Signal", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    GetPlug(0)->SetState(0, ST_RUN);
    SetProcess(&SignalSource::Write);
    return 0;
  }
  void Write(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) out_[i] = signal_(n_++);
  }

 private:
  std::function<float(long)> signal_;
  long n_ = 0;
  float* out_ = nullptr;
};

class SmallModuleRig {
 public:
  SmallModuleRig() {
    RegisterBuiltInModulesInto(registry, {});
    engine.SetBlockSize(kSubBlock);
    root = std::make_unique<ug_container>(&registry);
    root->master = &engine;
  }
  ~SmallModuleRig() {
    engine.SetRunning(false);
    root->Close();
  }
  SmallModuleRig(const SmallModuleRig&) = delete;
  SmallModuleRig& operator=(const SmallModuleRig&) = delete;

  ug_base* Add(std::u16string_view type) { return root->CreateModule(type); }
  void StreamInto(ug_base* module, int plug, std::function<float(long)> signal) {
    auto* source = wvtest::AddModule(*root, std::make_unique<SignalSource>(std::move(signal)));
    ug_base::ConnectPlugs(source->GetPlug(0), module->GetPlug(plug));
  }
  void Hold(ug_base* module, int plug, std::u16string_view volts) {
    module->GetPlug(plug)->SetDefault(volts);
  }
  // Builds, starts and runs a few sub-blocks, so every module has picked its process function.
  void Start() {
    root->SpliceIoPlugs();
    root->SortModules();
    root->BuildVoices();
    engine.Start(root.get());
    engine.SetRunning(true);
    ScopedFpuGuard fpu;
    engine.ProcessBlock(kSubBlock * 8);
  }
  // ns_per_sample of the module's present process function (per sample and `per`).
  static void MeasureProcess(benchmark::State& state, ug_base* module, int per = 1) {
    ScopedFpuGuard fpu;
    const ug_base::ProcessFunction process = module->GetProcess();
    for (auto _ : state) {
      (module->*process)(0, kSubBlock);
      benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSubBlock * per,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  // ns_per_module_sample of whole 512-sample engine blocks.
  void MeasureBlocks(benchmark::State& state, int modules) {
    ScopedFpuGuard fpu;
    for (auto _ : state) engine.ProcessBlock(512);
    state.counters["ns_per_module_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * modules * 512,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  ModuleDatabase registry;
  WvAudioMaster engine;
  std::unique_ptr<ug_container> root;
};

}  // namespace small_module_rig
