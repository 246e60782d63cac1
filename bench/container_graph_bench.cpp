// Building the run-time graph of a design at the engine's start (BuildRunTimeGraph): a top
// container of 1,000 modules (oscillators in chains of 10, each feeding the next through a
// "Float Adder2"), built, spliced, sorted and torn down again. Target: under 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "platform/archive/class_record.h"

namespace container_graph_bench {
namespace {

std::unique_ptr<CContainer> ThousandModuleDesign() {
  static wv::ClassRegistry classes;
  RegisterDesignTreeClasses(classes);  // installs the design-object factories
  RegisterBuiltInModules({.container_design_factory = &CreateContainerDesignObject});
  ModuleDatabase& registry = GetModuleDatabase();
  RegisterDesignObjects(registry);
  auto top = std::make_unique<CContainer>(registry.FindModule(u"Container"));
  top->Initialise(false);
  CUG* previous = nullptr;
  for (int i = 0; i < 1000; ++i) {
    const bool adder = i % 2 == 1;
    auto* module = static_cast<CUG*>(top->AddChild(std::unique_ptr<CUG>(
        registry.CreateDesignObject(adder ? u"Float Adder2" : u"Oscillator"))));
    if (module == nullptr) return nullptr;
    module->Initialise(false);
    if (previous != nullptr && i % 10 != 0) {
      IPlug* from = previous->FindPlug(DR_OUT, DT_AUDIO, 0);
      IPlug* to = module->FindPlug(DR_IN, DT_AUDIO, 0);
      if (from != nullptr && to != nullptr) top->CreateLine(from, to);
    }
    previous = module;
  }
  return top;
}

void BM_BuildGraphOf1000Modules(benchmark::State& state) {
  static std::unique_ptr<CContainer> design = ThousandModuleDesign();
  if (design == nullptr) {
    state.SkipWithError("the module types are not registered");
    return;
  }
  WvAudioMaster engine;
  for (auto _ : state) {
    std::unique_ptr<ug_container> graph = BuildRunTimeGraph(*design, &engine);
    if (graph == nullptr) {
      state.SkipWithError("the design did not build");
      break;
    }
    state.PauseTiming();
    graph.reset();
    design->ClearDspObject();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildGraphOf1000Modules)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace container_graph_bench
