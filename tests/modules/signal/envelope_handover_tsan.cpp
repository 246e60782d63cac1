// The hand-over of "Multistage Env" tables under ThreadSanitizer: one thread (the panel's) edits
// the shape thousands of times, publishing a table and sending code 7 to a master and its voice
// clones each time, while the audio thread runs the engine, plays notes on the voices and takes
// the tables. No table may be freed while held or takeable (a read of a freed table is a race
// with its free), the audio thread neither allocates nor frees in the hand-over (counted by the
// fake editor), and in the end every instance holds the newest table and the rest are freed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "engine/wv_audio_master.h"
#include "modules/signal/ug_envelope_ms.h"
#include "platform/system/gui_lock.h"
#include "tests/support/fake_envelope_editor.h"

namespace envelope_handover_tsan_cpp {
namespace {

constexpr int kBlock = 64;
constexpr int kVoices = 8;
constexpr int kEdits = 5000;

bool HandOverSoak() {
  WvAudioMaster engine;
  engine.SetBlockSize(kBlock);
  // Declared before the modules: it outlives every table they hold.
  wvtest::FakeEnvelopeEditor editor(-100);
  editor.Publish(BuildEnvelopeSegmentTable(DefaultEnvelopeShape()));

  ug_envelope_ms envelope;
  envelope.master = &engine;
  envelope.designObject = &editor;
  envelope.CreatePlugsFromInterface();
  envelope.OnPlugsCreated();
  engine.RegisterModule(&envelope, editor.GetHandle());
  editor.SetModule(&envelope);
  std::vector<std::unique_ptr<ug_base>> clones;
  for (int i = 1; i < kVoices; ++i) clones.push_back(envelope.Clone());
  std::vector<ug_envelope_ms*> instances{&envelope};
  for (auto& clone : clones) instances.push_back(static_cast<ug_envelope_ms*>(clone.get()));

  engine.Start(nullptr);
  engine.SetRunning(true);
  {
    wv::AudioThreadScope audio_thread;
    for (ug_envelope_ms* instance : instances) instance->Open();
  }

  std::atomic<bool> panel_done{false};
  std::atomic<std::int64_t> blocks_run{0};
  std::thread panel([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    EnvelopeShape shape = DefaultEnvelopeShape();
    for (int n = 0; n < kEdits; ++n) {
      shape.points[1].level = 0.2f + 0.6f * static_cast<float>(n % 100) / 100.0f;
      shape.points[0].time = 0.001f * static_cast<float>(1 + n % 50);
      editor.Edit(shape);
      engine.FlushGuiToDsp();
      // Mostly one edit per block, so that edits and takes interleave; every fourth edit
      // follows the last at once (two tables published before one is taken).
      if (n % 4 != 3) {
        const std::int64_t seen = blocks_run.load();
        while (blocks_run.load() == seen && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::yield();
        }
      }
    }
    for (int i = 0; i < 100000 && !engine.GuiToDspQueue().IsEmpty(); ++i) {
      engine.FlushGuiToDsp();
      std::this_thread::yield();
    }
    panel_done = true;
  });

  // The audio thread: blocks, the queue service, and gate edges on the voices in turn.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::int64_t block = 0;
  while (std::chrono::steady_clock::now() < give_up) {
    const bool done = panel_done;
    engine.ProcessBlock(kBlock);
    {
      wv::AudioThreadScope audio_thread;
      engine.ServiceQueues();
      ug_envelope_ms* voice = instances[static_cast<std::size_t>(block % kVoices)];
      voice->OnGate((block / kVoices) % 2 == 0 ? 1.0f : 0.0f);
    }
    ++block;
    blocks_run.store(block);
    if (done && engine.GuiToDspQueue().IsEmpty()) break;
    std::this_thread::yield();
  }
  panel.join();
  for (int i = 0; i < 4; ++i) {
    engine.ProcessBlock(kBlock);
    wv::AudioThreadScope audio_thread;
    engine.ServiceQueues();
  }
  editor.Collect();

  const ug_env_seg* newest = instances[0]->Segments().data();
  int stale = 0;
  for (ug_envelope_ms* instance : instances) {
    if (instance->Segments().data() != newest) ++stale;
  }
  std::printf(
      "%d edits, %lld blocks; takes %lld, gives back %lld, audio-thread allocations %lld; "
      "tables freed %lld (on the audio thread %lld, while held %lld), alive %d; stale voices %d\n",
      kEdits, static_cast<long long>(block), static_cast<long long>(editor.Takes()),
      static_cast<long long>(editor.Releases()),
      static_cast<long long>(editor.AudioThreadAllocations()),
      static_cast<long long>(editor.TablesFreed()),
      static_cast<long long>(editor.TablesFreedOnAudioThread()),
      static_cast<long long>(editor.TablesFreedWhileHeld()), editor.TableCount(), stale);
  const bool ok = stale == 0 && editor.AudioThreadAllocations() == 0 &&
                  editor.TablesFreedOnAudioThread() == 0 && editor.TablesFreedWhileHeld() == 0 &&
                  editor.TableCount() == 1 && editor.Takes() == editor.Releases() + kVoices &&
                  editor.TablesFreed() >= kEdits / 2;
  engine.SetRunning(false);
  return ok;
}

}  // namespace
}  // namespace envelope_handover_tsan_cpp

int main() {
  const bool ok = envelope_handover_tsan_cpp::HandOverSoak();
  std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
  return ok ? 0 : 1;
}
