// A host that quits without closing its plug-ins, as hosts do: loads the plug-in named by its
// first argument, opens as many instances as its second says (default 2), resumes them and plays
// one block with 16 MIDI program changes into each, then waits for the plug-in's idle timer to
// show the first instance's program (a display update from a thread other than this one) and
// exits at once, while the timer goes on to take the others' program changes. Exit code 0 when the
// process ended normally (what the test checks), 2 when the plug-in could not be loaded, 3 when no
// display update came within 10 seconds.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/vst2/aeffect.h"

namespace vst = wv::vst2;

namespace {

constexpr int kChanges = 16;
std::thread::id g_main;
std::atomic<bool> g_shown{false};

std::intptr_t HostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                           float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterUpdateDisplay && std::this_thread::get_id() != g_main) {
    g_shown.store(true);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int instances = argc > 2 ? std::atoi(argv[2]) : 2;
  g_main = std::this_thread::get_id();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const auto entry = reinterpret_cast<vst::PluginEntryProc>(dlsym(library, "VSTPluginMain"));
  if (entry == nullptr) return 2;
  std::vector<vst::AEffect*> effects;
  for (int i = 0; i < instances; ++i) {
    vst::AEffect* effect = entry(&HostCallback);
    if (effect == nullptr) return 2;
    effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    effects.push_back(effect);
  }
  // Program changes through one block of each (every one a pass of the timer takes over).
  std::vector<vst::VstMidiEvent> changes(static_cast<std::size_t>(kChanges));
  std::vector<std::uintptr_t> list(vst::VstEventsSize(kChanges) / sizeof(std::uintptr_t) + 1, 0);
  auto* events = reinterpret_cast<vst::VstEvents*>(list.data());
  events->numEvents = kChanges;
  for (int k = 0; k < kChanges; ++k) {
    vst::VstMidiEvent& change = changes[static_cast<std::size_t>(k)];
    change.type = vst::kVstMidiType;
    change.byteSize = sizeof change - 8;
    change.deltaFrames = k * 512 / kChanges;
    change.midiData[0] = static_cast<char>(0xC0);
    change.midiData[1] = static_cast<char>(k % 16);
    vst::EventPointers(*events)[k] = reinterpret_cast<vst::VstEvent*>(&change);
  }
  std::vector<float> left(512), right(512);
  float* outputs[] = {left.data(), right.data()};
  for (vst::AEffect* effect : effects) {
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, events, 0.0f);
    effect->processReplacing(effect, nullptr, outputs, 512);
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!g_shown.load()) {
    if (std::chrono::steady_clock::now() > limit) return 3;
    std::this_thread::yield();
  }
  std::exit(0);
}
