// A stand-in for the envelope editor (the design object of "Multistage Env") until the panel has
// one: it builds tables from shapes with the shared table rule, publishes them through the real
// EnvelopeSegmentPublisher and sends notify code 7 to its module and each voice clone, as the
// editor does after every edit. It counts what the hand-over does on the audio thread: takes,
// gives back, allocations during them, and tables freed there (which must never happen).
//
// Attach it to a bench module with ModuleBench::AttachDesignObject before the run; the bench
// keeps it until after the modules are gone. Edit and Publish run on the test's thread (the
// design side); Take and Release on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "modules/signal/envelope_segments.h"

namespace wvtest {

class FakeEnvelopeEditor final : public IModuleDesignObject, public EnvelopeSegmentPublisher {
 public:
  explicit FakeEnvelopeEditor(int handle, std::u16string title = u"Multistage Env")
      : title_(std::move(title)), handle_(handle) {}

  // The run-time module this editor stands for; its voice clones are found through it.
  void SetModule(ug_base* module) { module_ = module; }

  // Publishes the table of `shape` and sends code 7 to the module and every voice clone.
  void Edit(const EnvelopeShape& shape);
  // Publishes `entries` as they are (a table the rule would not build), then code 7.
  void EditEntries(std::vector<ug_env_seg> entries);
  // Code 7 to the module and every voice clone, as CUG::ForEachDspClone with PostNotify.
  void NotifyClones();

  // IModuleDesignObject.
  std::u16string GetTitle() const override { return title_; }
  int GetHandle() const override { return handle_; }
  std::atomic<bool>& RefreshPending() override { return pending_; }

  // IEnvelopeSegmentSource, counted.
  const EnvelopeSegmentTable* TakeNewestSegments() noexcept override;
  void ReleaseSegments(const EnvelopeSegmentTable* table) noexcept override;

  std::int64_t Takes() const { return takes_.load(); }
  std::int64_t Releases() const { return releases_.load(); }
  // Allocations made by takes and gives back on the audio thread.
  std::int64_t AudioThreadAllocations() const { return audio_allocations_.load(); }
  std::int64_t TablesFreed() const { return freed_; }
  std::int64_t TablesFreedOnAudioThread() const { return freed_on_audio_thread_; }
  std::int64_t TablesFreedWhileHeld() const { return freed_while_held_; }

 protected:
  void FreeTable(std::unique_ptr<EnvelopeSegmentTable> table) override;

 private:
  std::u16string title_;
  int handle_;
  std::atomic<bool> pending_{false};
  ug_base* module_ = nullptr;
  std::atomic<std::int64_t> takes_{0};
  std::atomic<std::int64_t> releases_{0};
  std::atomic<std::int64_t> audio_allocations_{0};
  std::int64_t freed_ = 0;
  std::int64_t freed_on_audio_thread_ = 0;
  std::int64_t freed_while_held_ = 0;
};

}  // namespace wvtest
