// The effect under ThreadSanitizer, for a bounded time, called as a host calls it: blocks with
// MIDI in and out on one thread after another (each thread runs a few blocks and ends), with
// parameter and program changes and a suspend-resume pair made from the processing thread; a
// control thread setting and reading parameters, changing programs, saving and restoring the
// chunk, resuming again without a suspend and changing the block size (so the engine is rebuilt
// while blocks keep coming), and giving runs of program changes while blocks take what was given
// (one may take the place of another the block is claiming); a presets thread asking for the
// program's chunk while the control thread copies the bank's, a kilobyte at a time; blocks of no
// frames and blocks that add into the host's buffers among the others; a scanner thread making
// short-lived instances to list program names; and the process-wide idle timer running every
// instance's idle pass. With
// `--editors` it runs the editors' program instead (tests/shell/editor_tsan.cpp); with
// `--file-updates` a hosted plug-in's file changing while blocks run
// (tests/shell/file_update_tsan.cpp).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/system/idle_timer.h"
#include "platform/system/message_box.h"
#include "platform/vst2/aeffect.h"
#include "shell/wv_vst.h"
#include "tests/shell/editor_tsan.h"
#include "tests/shell/file_update_tsan.h"
#include "tests/shell/shell_designs.h"
#include "tests/shell/tsan_notifier.h"

namespace effect_tsan_cpp {
namespace {

namespace vst = wv::vst2;

constexpr auto kDuration = std::chrono::seconds(2);
constexpr int kBlock = 128;

std::atomic<long> midi_to_host{0};
std::atomic<long> automation{0};

std::intptr_t HostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t,
                           void* ptr, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterProcessEvents:
      midi_to_host.fetch_add(static_cast<const vst::VstEvents*>(ptr)->numEvents);
      return 1;
    case vst::audioMasterAutomate:
      automation.fetch_add(1);
      return 1;
    default:
      return 0;
  }
}

vst::AEffect* Open(const std::vector<std::uint8_t>& design) {
  bool failed = true;
  auto* effect = new WvVst(
      &HostCallback,
      {.plugin_path = {}, .bytes = design, .complete = &wvtest::PassThroughWithParameters}, failed);
  if (failed) {
    delete effect;
    return nullptr;
  }
  return effect->GetAEffect();
}

std::intptr_t Call(vst::AEffect* a, std::int32_t opcode, std::int32_t index = 0,
                   std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
  return a->dispatcher(a, opcode, index, value, ptr, opt);
}

// A note on, a program change (hosts send those only as MIDI), a note off and a short SysEx,
// every block.
struct HostEvents {
  HostEvents() {
    std::memset(&on, 0, sizeof on);
    on.type = vst::kVstMidiType;
    on.byteSize = sizeof on - 8;
    on.midiData[0] = static_cast<char>(0x90);
    on.midiData[1] = 60;
    on.midiData[2] = 100;
    program = on;
    program.deltaFrames = 3;
    program.midiData[0] = static_cast<char>(0xC0);
    program.midiData[1] = 1;
    program.midiData[2] = 0;
    off = on;
    off.deltaFrames = kBlock / 2;
    off.midiData[0] = static_cast<char>(0x80);
    std::memset(&sysex, 0, sizeof sysex);
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = sizeof sysex - 8;
    sysex.deltaFrames = kBlock - 1;
    sysex.dumpBytes = sizeof dump;
    sysex.sysexDump = dump;
    list.assign(vst::VstEventsSize(4), 0);
    auto* events = reinterpret_cast<vst::VstEvents*>(list.data());
    events->numEvents = 4;
    // The list holds four slots where the declared array has two.
    vst::VstEvent** slots = events->events;
    slots[0] = reinterpret_cast<vst::VstEvent*>(&on);
    slots[1] = reinterpret_cast<vst::VstEvent*>(&program);
    slots[2] = reinterpret_cast<vst::VstEvent*>(&off);
    slots[3] = reinterpret_cast<vst::VstEvent*>(&sysex);
  }
  vst::VstEvents* List() { return reinterpret_cast<vst::VstEvents*>(list.data()); }

  vst::VstMidiEvent on, program, off;
  vst::VstMidiSysexEvent sysex;
  char dump[6] = {static_cast<char>(0xF0), 0x7D, 1, 2, 3, static_cast<char>(0xF7)};
  std::vector<std::uint8_t> list;
};

}  // namespace
}  // namespace effect_tsan_cpp

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--editors") return editor_tsan::Run();
  if (argc > 1 && std::string_view(argv[1]) == "--file-updates") return file_update_tsan::Run();
  wvtest::QuietNotifier notifier;
  wv::SetMessageNotifier(&notifier);
  const std::vector<std::uint8_t> design = wvtest::RootDesign();
  wv::vst2::AEffect* a = effect_tsan_cpp::Open(design);
  if (a == nullptr || a->numParams != 2) {
    std::printf("the effect did not open\n");
    return 1;
  }
  effect_tsan_cpp::Call(a, wv::vst2::effOpen);
  effect_tsan_cpp::Call(a, wv::vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  effect_tsan_cpp::Call(a, wv::vst2::effSetBlockSize, 0, effect_tsan_cpp::kBlock);
  effect_tsan_cpp::Call(a, wv::vst2::effMainsChanged, 0, 1);

  std::atomic<bool> done{false};
  std::atomic<long> blocks{0}, chunks{0}, rebuilds{0}, scans{0};
  const auto end = std::chrono::steady_clock::now() + effect_tsan_cpp::kDuration;

  // Each processing thread runs a few blocks and ends, as a host's worker pool hands blocks out.
  std::thread audio([&] {
    effect_tsan_cpp::HostEvents events;
    std::vector<float> in(effect_tsan_cpp::kBlock, 0.25f), out0(effect_tsan_cpp::kBlock),
        out1(effect_tsan_cpp::kBlock);
    long round = 0;
    while (!done.load()) {
      std::thread([&] {
        for (int i = 0; i < 8; ++i, ++round) {
          float* ins[] = {in.data(), in.data()};
          float* outs[] = {out0.data(), out1.data()};
          effect_tsan_cpp::Call(a, wv::vst2::effProcessEvents, 0, 0, events.List());
          if (round % 8 == 5) a->processReplacing(a, ins, outs, 0);
          if (round % 8 == 6) {
            a->process(a, ins, outs, effect_tsan_cpp::kBlock);
          } else {
            a->processReplacing(a, ins, outs, effect_tsan_cpp::kBlock);
          }
          blocks.fetch_add(1);
          // Automation played by the host arrives on the processing thread: the queued road.
          a->setParameter(a, static_cast<std::int32_t>(round % 2),
                          static_cast<float>(round % 10) / 10.0f);
          if (round % 16 == 0) effect_tsan_cpp::Call(a, wv::vst2::effSetProgram, 0, 0);
          if (round % 64 == 32) {
            effect_tsan_cpp::Call(a, wv::vst2::effMainsChanged, 0, 0);
            effect_tsan_cpp::Call(a, wv::vst2::effMainsChanged, 0, 1);
          }
        }
      }).join();
    }
  });

  // The host's control thread.
  std::thread control([&] {
    effect_tsan_cpp::HostEvents changes;
    changes.on.midiData[0] = static_cast<char>(0xC0);
    changes.on.midiData[1] = 2;
    changes.off = changes.program;
    changes.off.deltaFrames = effect_tsan_cpp::kBlock - 1;
    long round = 0;
    std::vector<std::uint8_t> saved;
    char text[64];
    while (std::chrono::steady_clock::now() < end) {
      a->setParameter(a, static_cast<std::int32_t>(round % 2),
                      static_cast<float>(round % 7) / 7.0f);
      (void)a->getParameter(a, 0);
      effect_tsan_cpp::Call(a, wv::vst2::effGetParamDisplay, 1, 0, text);
      effect_tsan_cpp::Call(a, wv::vst2::effGetParamName, 0, 0, text);
      effect_tsan_cpp::Call(a, wv::vst2::effSetProgram, 0, 0);
      effect_tsan_cpp::Call(a, wv::vst2::effGetProgramName, 0, 0, text);
      void* data = nullptr;
      const std::intptr_t size = effect_tsan_cpp::Call(a, wv::vst2::effGetChunk, 0, 0, &data);
      if (size > 0 && data != nullptr) {
        // Copied after the call, a kilobyte at a time, while the presets thread asks for chunks.
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        saved.clear();
        for (std::intptr_t at = 0; at < size; at += 1024) {
          saved.insert(saved.end(), bytes + at, bytes + std::min<std::intptr_t>(size, at + 1024));
          std::this_thread::yield();
        }
        chunks.fetch_add(1);
      }
      // A run of program changes on one channel: each takes the place of the one before it.
      effect_tsan_cpp::Call(a, wv::vst2::effProcessEvents, 0, 0, changes.List());
      if (round % 3 == 0 && !saved.empty()) {
        effect_tsan_cpp::Call(a, wv::vst2::effSetChunk, 0, static_cast<std::intptr_t>(saved.size()),
                              saved.data());
      }
      if (round % 25 == 10)
        effect_tsan_cpp::Call(a, wv::vst2::effMainsChanged, 0, 1);  // resumed twice
      if (round % 40 == 20) {
        effect_tsan_cpp::Call(
            a, wv::vst2::effSetBlockSize, 0,
            round % 80 == 20 ? effect_tsan_cpp::kBlock * 2 : effect_tsan_cpp::kBlock);
        effect_tsan_cpp::Call(a, wv::vst2::effMainsChanged, 0, 0);
        effect_tsan_cpp::Call(a, wv::vst2::effMainsChanged, 0,
                              1);  // rebuilds the engine while blocks come
        rebuilds.fetch_add(1);
      }
      ++round;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  // The current program's chunk asked for on another thread, as a host's preset browser does
  // while its control thread saves: each thread's chunk stays its own while it copies it.
  std::thread presets([&] {
    std::vector<std::uint8_t> preset;
    while (std::chrono::steady_clock::now() < end) {
      void* data = nullptr;
      const std::intptr_t size = effect_tsan_cpp::Call(a, wv::vst2::effGetChunk, 1, 0, &data);
      if (size > 0 && data != nullptr) {
        preset.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        chunks.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });

  // Program names listed by short-lived instances, as a host's scanner does.
  std::thread scanner([&] {
    char name[64];
    while (std::chrono::steady_clock::now() < end) {
      wv::vst2::AEffect* other = effect_tsan_cpp::Open(design);
      if (other == nullptr) continue;
      for (int p = 0; p < other->numPrograms; ++p) {
        effect_tsan_cpp::Call(other, wv::vst2::effGetProgramNameIndexed, p, 0, name);
      }
      effect_tsan_cpp::Call(other, wv::vst2::effClose);
      scans.fetch_add(1);
    }
  });

  control.join();
  presets.join();
  scanner.join();
  done = true;
  audio.join();
  effect_tsan_cpp::Call(a, wv::vst2::effMainsChanged, 0, 0);
  effect_tsan_cpp::Call(a, wv::vst2::effClose);
  wv::SetMessageNotifier(nullptr);
  const bool joined = !wv::IdleTimerRunning();
  std::printf(
      "blocks %ld, MIDI to the host %ld, automation %ld, chunks %ld, rebuilds %ld, scans %ld, "
      "messages %ld, timer joined %d\n",
      blocks.load(), effect_tsan_cpp::midi_to_host.load(), effect_tsan_cpp::automation.load(),
      chunks.load(), rebuilds.load(), scans.load(), notifier.shown.load(), joined ? 1 : 0);
  return blocks.load() > 0 && effect_tsan_cpp::midi_to_host.load() > 0 && chunks.load() > 0 &&
                 scans.load() > 0 && joined
             ? 0
             : 1;
}
