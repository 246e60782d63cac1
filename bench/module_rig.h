// The module benchmarks' rig: the module bench (tests/support/module_bench.h) with every built-in
// module type registered, in host blocks of 96 samples (sub-blocks of 96); streams into chosen
// inputs (the bench's drivers), and a measure of one module's present process function, one
// sub-block an iteration, or of the engine's blocks.
//
// The engine's host is the module bench: what modules send to the panel goes into its queue,
// which nothing drains while a benchmark measures, and its timeline sits on the run list.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string_view>
#include <utility>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "tests/support/module_bench.h"
#include "tests/support/test_modules.h"

namespace wvbench {

// Modules in the bench's root container, with streams into some inputs and defaults for others;
// built, opened and run for a few sub-blocks.
struct ModuleRig {
  static constexpr int kBlock = 96;

  ModuleRig() { RegisterBuiltInModulesInto(registry, {}); }
  ModuleRig(const ModuleRig&) = delete;
  ModuleRig& operator=(const ModuleRig&) = delete;

  // Null for a type that is not registered (the caller says so).
  ug_base* Add(std::u16string_view type) { return root->CreateModule(type); }
  void Hold(ug_base* module, int pin, std::u16string_view volts) {
    module->GetPlug(pin)->SetDefault(volts);
  }
  // From time 0 the input streams signal(t) for every sample time t.
  void StreamInto(ug_base* module, int pin, std::function<float(SampleTime)> signal) {
    bench.Drive(module->GetPlug(pin)).Stream(std::move(signal));
  }
  // Builds the graph, starts the engine and runs 8 sub-blocks.
  void Start() { bench.Run(kBlock * 8); }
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

  wvtest::ModuleBench bench{kBlock};
  ModuleDatabase& registry = bench.Registry();
  WvAudioMaster& engine = bench.Engine();
  ug_container* root = &bench.Root();
};

}  // namespace wvbench
