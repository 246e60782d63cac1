// A "VST Plugin" at the top of a design names a copy of the test plug-in. One thread runs blocks
// through the effect as a host's processing thread does; the GUI thread, under the GUI lock,
// gives the copy a new last-write time and has the document check its files: each check stops
// the engine, unloads and loads the plug-in again, reshapes the module and restarts the engine
// while blocks keep coming.
#include "tests/shell/file_update_tsan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "document/container.h"
#include "document/iterators.h"
#include "engine/module_registry.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "platform/text/codepage.h"
#include "platform/vst2/aeffect.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_app.h"
#include "shell/wavoric_doc.h"
#include "shell/wv_vst.h"
#include "tests/shell/panel_designs.h"

namespace file_update_tsan {
namespace file_update_tsan_cpp {
namespace {

namespace vst = wv::vst2;

constexpr auto kDuration = std::chrono::seconds(2);
constexpr int kBlock = 128;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

std::vector<std::uint8_t> Design(const std::u16string& file_name) {
  RegisterPluginTypes();
  wvtest::panel_designs::Writer d;
  wvtools::VstPluginRecord record;
  record.file_name = file_name;
  const std::vector<wvtools::Writes> plugs = d.Plugs(u"VST Plugin", {});
  // The effect plays the top container's first container; the file check visits the top
  // container's own children, where the plug-in sits.
  const wvtools::Writes plugin = [&d, plugs, record] {
    wvtools::WriteVstPlugin(d.w, wvtest::panel_designs::Writer::kVersion,
                            d.DocOb(u"VST Plugin", 5000), plugs, record);
  };
  return d.Finish(d.Container(u"Top", {d.Container(u"Synth", {}), plugin}));
}

Ctl_VST_Plugin* FindPlugin(CContainer* top) {
  if (top == nullptr) return nullptr;
  it_doc_ob it(top);
  for (it.First(); !it.IsDone(); it.Next()) {
    if (auto* plugin = dynamic_cast<Ctl_VST_Plugin*>(it.CurrentItem())) return plugin;
  }
  return nullptr;
}

}  // namespace
}  // namespace file_update_tsan_cpp

int Run() {
  char name[] = "/tmp/wv-file-update-XXXXXX";
  if (::mkdtemp(name) == nullptr) return 1;
  const std::filesystem::path folder = name;
  const std::filesystem::path copy = folder / "Updated-vst.so";
  std::filesystem::copy_file(WAVORIC_TEST_VST_PLUGIN, copy);
  GetModuleDatabase().AddModuleFile(wv::Utf8ToUtf16(copy.string()));

  bool failed = true;
  auto* effect = new WvVst(
      &file_update_tsan_cpp::Host,
      {.plugin_path = {}, .bytes = file_update_tsan_cpp::Design(u"Updated-vst.so"), .complete = {}},
      failed);
  if (failed) {
    std::printf("file_update_tsan: the effect did not open\n");
    delete effect;
    return 1;
  }
  wv::vst2::AEffect* a = effect->GetAEffect();
  a->dispatcher(a, wv::vst2::effOpen, 0, 0, nullptr, 0.0f);
  a->dispatcher(a, wv::vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  a->dispatcher(a, wv::vst2::effSetBlockSize, 0, file_update_tsan_cpp::kBlock, nullptr, 0.0f);
  a->dispatcher(a, wv::vst2::effMainsChanged, 0, 1, nullptr, 0.0f);

  Ctl_VST_Plugin* plugin = nullptr;
  {
    std::lock_guard gui(effect->App().GuiLock());
    CWavoricDocVST* document = effect->App().GetDocument();
    plugin = file_update_tsan_cpp::FindPlugin(document != nullptr ? document->GetTopContainer()
                                                                  : nullptr);
  }
  if (plugin == nullptr || !plugin->IsPluginLoaded()) {
    std::printf("file_update_tsan: the design's plug-in did not load\n");
    a->dispatcher(a, wv::vst2::effClose, 0, 0, nullptr, 0.0f);
    std::filesystem::remove_all(folder);
    return 1;
  }

  std::atomic<bool> done{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<float> in(file_update_tsan_cpp::kBlock, 0.25f), out0(file_update_tsan_cpp::kBlock),
        out1(file_update_tsan_cpp::kBlock);
    while (!done.load()) {
      float* ins[] = {in.data(), in.data()};
      float* outs[] = {out0.data(), out1.data()};
      a->processReplacing(a, ins, outs, file_update_tsan_cpp::kBlock);
      blocks.fetch_add(1);
    }
  });

  // The GUI thread: a new last-write time, then the document's file check.
  long updates = 0;
  long reloaded = 0;
  const auto end = std::chrono::steady_clock::now() + file_update_tsan_cpp::kDuration;
  std::time_t stamp = 1772600767;
  while (std::chrono::steady_clock::now() < end) {
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    stamp += 60;
    ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
    {
      std::lock_guard gui(effect->App().GuiLock());
      effect->App().GetDocument()->NotifyFileUpdate();
      ++updates;
      if (plugin->IsPluginLoaded() &&
          plugin->FileTime() == std::int64_t{times[0].tv_sec} * 1000000000)
        ++reloaded;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The engine runs the plug-in's module again after the last update.
  bool running_module = false;
  {
    std::lock_guard gui(effect->App().GuiLock());
    running_module = plugin->GetDspObject() != nullptr;
  }
  done.store(true);
  audio.join();
  a->dispatcher(a, wv::vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
  a->dispatcher(a, wv::vst2::effClose, 0, 0, nullptr, 0.0f);
  std::filesystem::remove_all(folder);
  std::printf("file_update_tsan: %ld blocks, %ld file updates, %ld reloads, module %s\n",
              blocks.load(), updates, reloaded, running_module ? "running" : "missing");
  return updates > 10 && reloaded == updates && blocks.load() > 10 && running_module ? 0 : 1;
}

}  // namespace file_update_tsan
