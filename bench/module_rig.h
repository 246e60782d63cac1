// The module benchmarks' rig: built-in module types in a root container on the real engine
// (96-sample sub-blocks), streams into chosen inputs, and a measure of one module's present
// process function, one sub-block an iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fpu.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "tests/support/test_modules.h"

namespace wvbench {

// Streams signal(n) for the running sample count n.
class Stream : public ug_base {
 public:
  explicit Stream(std::function<float(long)> signal) : signal_(std::move(signal)) {}
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    GetPlug(0)->SetState(0, ST_RUN);
    SetProcess(&Stream::Write);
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

// An output that holds 0 (announced ST_STATIC at open) and sleeps.
class HeldZero : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    GetPlug(0)->SetState(0, ST_STATIC);
    SetProcess(&ug_base::SleepProcess);
    return 0;
  }

 private:
  float* out_ = nullptr;
};

// Modules in a root container, with streams into some inputs and defaults for others; built,
// opened and run for a few sub-blocks.
struct ModuleRig {
  static constexpr int kBlock = 96;

  ModuleRig() {
    RegisterBuiltInModulesInto(registry, {});
    engine.SetBlockSize(kBlock);
    root = std::make_unique<ug_container>(&registry);
    root->master = &engine;
  }
  ~ModuleRig() {
    engine.SetRunning(false);
    root->Close();
  }
  ModuleRig(const ModuleRig&) = delete;
  ModuleRig& operator=(const ModuleRig&) = delete;

  ug_base* Add(std::u16string_view type) { return root->CreateModule(type); }
  void Hold(ug_base* module, int pin, std::u16string_view volts) {
    module->GetPlug(pin)->SetDefault(volts);
  }
  void StreamInto(ug_base* module, int pin, std::function<float(long)> signal) {
    auto* source = wvtest::AddModule(*root, std::make_unique<Stream>(std::move(signal)));
    ug_base::ConnectPlugs(source->GetPlug(0), module->GetPlug(pin));
  }
  void Start() {
    root->SpliceIoPlugs();
    root->SortModules();
    root->BuildVoices();
    engine.Start(root.get());
    engine.SetRunning(true);
    ScopedFpuGuard fpu;
    engine.ProcessBlock(kBlock * 8);
  }
  // Runs the module's present process function directly, one sub-block an iteration:
  // ns_per_sample per sample and `per` (inputs or outputs the figure is shared among).
  static void MeasureProcess(benchmark::State& state, ug_base* module, int per = 1) {
    ScopedFpuGuard fpu;
    const ug_base::ProcessFunction process = module->GetProcess();
    for (auto _ : state) {
      (module->*process)(0, kBlock);
      benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock * per,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  // Starts the rig and runs 512-sample blocks: what a block costs per module (of `modules`, all
  // asleep) and sample.
  void MeasureAsleep(benchmark::State& state, int modules) {
    Start();
    MeasureBlocks(state, modules);
  }
  // Runs 512-sample blocks of the started rig: ns_per_module_sample of `modules`.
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

}  // namespace wvbench
