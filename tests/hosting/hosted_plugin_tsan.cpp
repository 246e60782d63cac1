// Under ThreadSanitizer: the host callback answered from another thread (as plug-ins' worker
// threads and the audio thread call it) while wrappers load and unload the test plug-in. The
// callback's table is read without blocking; no wrapper may be answered once Unload returned.
#include <atomic>
#include <cstdio>
#include <thread>

#include "hosting/vst/vst_hosted_plugin.h"
#include "platform/text/codepage.h"

namespace hosted_plugin_tsan_cpp {
namespace {

namespace vst = wv::vst2;

class Owner final : public VST_HostApp {
 public:
  void RequestIdle() override {}
  void StopIdle() override {}
  void ProcessEvents(const vst::VstEvents*) override {}
  const vst::VstTimeInfo* GetTime(int) override { return &time_; }
  int GetSampleRate() override { return alive.load() ? 44100 : -1; }
  int GetBlockSize() override { return 64; }
  int OpenFileSelector(bool, std::u16string_view, std::u16string*) override { return 0; }
  std::atomic<bool> alive{true};

 private:
  vst::VstTimeInfo time_{};
};

}  // namespace
}  // namespace hosted_plugin_tsan_cpp

int main() {
  std::atomic<wv::vst2::AEffect*> current{nullptr};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread caller([&] {
    while (!done.load()) {
      wv::vst2::AEffect* effect = current.load();
      const std::intptr_t rate = VstHostedPlugin::AudioMasterCallback(
          effect, wv::vst2::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
      // A wrapper being unloaded answers as before or not at all, never from a dead owner.
      if (rate != 44100 && rate != 0) wrong.fetch_add(1);
      VstHostedPlugin::AudioMasterCallback(nullptr, wv::vst2::audioMasterVersion, 0, 0, nullptr,
                                           0.0f);
    }
  });
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    auto owner = std::make_unique<hosted_plugin_tsan_cpp::Owner>();
    auto plugin = std::make_unique<VstHostedPlugin>(owner.get());
    if (plugin->Load(wv::Utf8ToUtf16(WAVORIC_TEST_VST_PLUGIN)) != 0) {
      ++failures;
      continue;
    }
    current.store(plugin->Effect());
    std::this_thread::yield();
    plugin->Unload();
    owner->alive.store(false);
    plugin.reset();
    owner.reset();
  }
  done.store(true);
  caller.join();
  if (failures != 0 || wrong.load() != 0) {
    std::fprintf(stderr, "hosted_plugin_tsan: %d loads failed, %d answers from dead owners\n",
                 failures, wrong.load());
    return 1;
  }
  std::puts("hosted_plugin_tsan: passed");
  return 0;
}
