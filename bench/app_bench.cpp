// The application's idle pass: with nothing queued (an engine built and running, its GUI-to-DSP
// writer side serviced, the DSP-to-GUI queue found empty; target under 2 us), and with DSP-to-GUI
// messages for a panel-side object of the handle map (per message, target under 500 ns).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "engine/unique_snowflake.h"
#include "modules/built_in_modules.h"
#include "platform/archive/class_record.h"
#include "shell/wavoric_app.h"

namespace app_bench {
namespace {

class BenchApp final : public CWavoricAppBase {
 public:
  BenchApp() {
    static wv::ClassRegistry classes;
    RegisterDesignTreeClasses(classes);
    RegisterBuiltInModules({.container_design_factory = &CreateContainerDesignObject});
    top_ = std::make_unique<CContainer>(GetModuleDatabase().FindModule(u"Container"));
    top_->Initialise(false);
  }
  ~BenchApp() override { DestroyEngine(); }
  CContainer* GetTopContainer() override { return top_.get(); }
  SnowflakeRegistry* GetHandleMap() override { return &handles; }
  SnowflakeRegistry handles{7};

 private:
  std::unique_ptr<CContainer> top_;
};

class Sink final : public ui_msg_target {
 public:
  void OnMessage(int, my_input_stream& payload) override {
    std::int32_t value = 0;
    payload >> value;
    sum += value;
  }
  std::int64_t sum = 0;
};

void BM_AppIdlePassNothingQueued(benchmark::State& state) {
  BenchApp app;
  if (!app.StartEngineOnRoot(app.GetTopContainer())) {
    state.SkipWithError("the engine did not start");
    return;
  }
  for (auto _ : state) app.OnIdle();
}
BENCHMARK(BM_AppIdlePassNothingQueued);

void BM_AppDispatchQueuedMessage(benchmark::State& state) {
  constexpr int kPerPass = 64;
  BenchApp app;
  Sink sink;
  app.handles.Register(&sink);
  interThreadQue& queue = *app.DspToGuiQueue();
  for (auto _ : state) {
    for (int i = 0; i < kPerPass; ++i) {
      my_msg_que_output_stream out(queue, sink.GetHandle(), "updt");
      out << static_cast<std::int32_t>(4) << static_cast<std::int32_t>(i);
      out.Send();
    }
    app.OnIdle();
  }
  benchmark::DoNotOptimize(sink.sum);
  state.SetItemsProcessed(state.iterations() * kPerPass);
}
BENCHMARK(BM_AppDispatchQueuedMessage);

}  // namespace

}  // namespace app_bench
