// Design-side GUI modules: a list choice through "Sdk2 Enum To IntText" and back through
// "Sdk2 IntText to Enum" to a watcher, and "Bools to List" making its 128 item plugs for a list.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/module_registry.h"
#include "panel/gui_converter_modules.h"
#include "panel/gui_modules.h"

namespace gui_modules_bench {
namespace {

// The registry fills itself on the first call: initialising `done` runs the registration through
// the comma expression, so later calls skip it. `registry` has to stay declared first, since that
// initialiser uses it.
ModuleDatabase& Types() {
  static ModuleDatabase registry;
  static const bool done = (RegisterGuiSideModules(registry), true);
  (void)done;
  return registry;
}

template <typename T>
std::unique_ptr<T> Make(const char16_t* id) {
  auto module = std::make_unique<T>(Types().FindModule(id));
  module->Initialise(false);
  return module;
}

// One value runs source, text plug 0, text plugs 1 and 2, enum plugs 0 and 1, enum plug 2, sink.
// Locals die in reverse order, so the sink and modules go before the source they are connected to.
void BM_EnumToIntTextToEnumChain(benchmark::State& state) {
  variable<short, MetaData_enum> source;
  source.SetEnumList(u"range 0,1000");
  auto to_text = Make<ui_conv_enum_int_text>(u"Sdk2 Enum To IntText");
  auto to_enum = Make<ui_conv_int_text_enum>(u"Sdk2 IntText to Enum");
  to_text->GetPlug(0)->GetGuiFeature()->ConnectTo(&source);
  to_enum->GetPlug(0)->GetGuiFeature()->ConnectTo(to_text->GetPlug(1)->GetGuiValue());
  to_enum->GetPlug(1)->GetGuiFeature()->ConnectTo(to_text->GetPlug(2)->GetGuiValue());
  control_std<short, MetaData_enum> sink;
  sink.ConnectTo(to_enum->GetPlug(2)->GetGuiValue());
  short value = 0;
  for (auto _ : state) {
    // Steps 1, 2 and so on to 999, then 0: always inside the list's range, and never the same
    // value twice running.
    value = static_cast<short>((value + 1) % 1000);
    source.SetValue(value, nullptr);
    benchmark::DoNotOptimize(sink.GetValue());
  }
  if (sink.GetValue() != value) state.SkipWithError("the chain lost the value");
}
BENCHMARK(BM_EnumToIntTextToEnumChain);

void BM_BoolsToListRebuildOf128Plugs(benchmark::State& state) {
  auto module = Make<ui_bools_to_enum>(u"Bools to List");
  variable<short, MetaData_enum> value;
  module->GetPlug(0)->GetGuiFeature()->ConnectTo(&value);
  for (auto _ : state) {
    value.SetEnumList(u"range 0,16383");  // 128 item plugs are made
    state.PauseTiming();
    // Plug 0 takes the list, so 128 items make 129 plugs. This check and the second list change
    // run with the clock paused, leaving only the rebuild timed.
    if (module->GetPlugCount() != 129) state.SkipWithError("not 128 item plugs");
    value.SetEnumList(u"");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BoolsToListRebuildOf128Plugs)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace gui_modules_bench
