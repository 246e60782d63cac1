// The application under ThreadSanitizer, for a bounded time: two instances on the process-wide
// idle timer; two dispatcher-like threads calling into both under their GUI locks (idle clients
// added and removed, the engine toggled, rates set, idle passes run by hand) and adding idle
// clients from outside the GUI role; a processing thread running blocks on whatever engine each
// instance has, whose messages to the panel go through the DSP-to-GUI queue. Engines are built,
// stopped and destroyed while blocks run, so a block that outlived its engine shows as a race or
// a use after free.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "platform/archive/class_record.h"
#include "platform/system/gui_lock.h"
#include "platform/system/idle_timer.h"
#include "platform/system/message_box.h"
#include "shell/wavoric_app.h"
#include "tests/shell/tsan_notifier.h"

namespace app_tsan_cpp {
namespace {

constexpr auto kDuration = std::chrono::seconds(1);

class App final : public CWavoricAppBase {
 public:
  explicit App(CContainer* design) : top_(design) {
    SetStopWait(300, std::chrono::milliseconds(1));
  }
  ~App() override {
    StopIdleTimer();
    DestroyEngine();
  }
  CContainer* GetTopContainer() override { return top_; }

 private:
  CContainer* top_;
};

class Client final : public IdleClient {
 public:
  bool OnIdle() override {
    calls.fetch_add(1);
    return true;
  }
  std::atomic<long> calls{0};
};

std::unique_ptr<CContainer> MakeDesign() {
  ModuleDatabase& registry = GetModuleDatabase();
  auto top = std::make_unique<CContainer>(registry.FindModule(u"Container"));
  top->Initialise(false);
  auto inner = std::make_unique<CContainer>(registry.FindModule(u"Container"));
  inner->Initialise(false);
  top->AddChild(std::move(inner));
  return top;
}

}  // namespace
}  // namespace app_tsan_cpp

int main() {
  static wv::ClassRegistry classes;
  RegisterDesignTreeClasses(classes);
  RegisterContainerModule(GetModuleDatabase(), &CreateContainerDesignObject);
  wvtest::QuietNotifier notifier;
  wv::SetMessageNotifier(&notifier);

  std::unique_ptr<CContainer> designs[2] = {app_tsan_cpp::MakeDesign(), app_tsan_cpp::MakeDesign()};
  auto first = std::make_unique<app_tsan_cpp::App>(designs[0].get());
  auto second = std::make_unique<app_tsan_cpp::App>(designs[1].get());
  app_tsan_cpp::App* apps[2] = {first.get(), second.get()};
  app_tsan_cpp::Client clients[2];
  for (app_tsan_cpp::App* app : apps) {
    app->StartIdleTimer();
    app->StartEngineOnRoot(app->GetTopContainer());
  }

  std::atomic<bool> done{false};
  std::atomic<long> blocks{0}, toggles{0};
  const auto end = std::chrono::steady_clock::now() + app_tsan_cpp::kDuration;

  std::thread audio([&] {
    while (!done.load()) {
      for (app_tsan_cpp::App* app : apps) {
        EngineBlockScope scope(*app);
        if (WvAudioMaster* engine = scope.engine()) {
          engine->ServiceQueues();
          if (engine->ProcessBlock(64)) blocks.fetch_add(1);
          engine->SendUiRefresh(-4);
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  auto dispatcher = [&](int seed) {
    long round = seed;
    while (std::chrono::steady_clock::now() < end) {
      app_tsan_cpp::App* app = apps[round % 2];
      app_tsan_cpp::Client* client = &clients[(round / 2) % 2];
      if (round % 3 == 0) {
        app->AddIdleClient(client);  // outside the GUI role: posted
      } else {
        std::lock_guard lock(app->GuiLock());
        app->AddIdleClient(client);
        app->SetSampleRate(round % 2 == 0 ? 44100.0f : 48000.0f);
        if (round % 7 == 0) {
          app->ToggleEngine();
          toggles.fetch_add(1);
        }
        app->OnIdle();
        if (round % 5 == 0) app->RemoveIdleClient(client);
        (void)app->IsEngineRunning();
      }
      ++round;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  };
  std::thread a(dispatcher, 0), b(dispatcher, 1);
  a.join();
  b.join();
  done = true;
  audio.join();
  first.reset();
  second.reset();
  wv::SetMessageNotifier(nullptr);
  const bool joined = !wv::IdleTimerRunning();
  std::printf("blocks %ld, toggles %ld, messages %ld, timer joined %d\n", blocks.load(),
              toggles.load(), notifier.shown.load(), joined ? 1 : 0);
  return blocks.load() > 0 && toggles.load() > 0 && joined ? 0 : 1;
}
