/*
 * Publishes envelope tables, posts a notice to each clone in the module's chain, and counts what
 * the hand-over does. The take, release and free overrides wrap the publisher's steps with
 * counters, some of which advance only on the audio thread.
 */
#include "tests/support/fake_envelope_editor.h"

#include "modules/signal/ug_envelope_ms.h"
#include "platform/system/gui_lock.h"
#include "tests/support/allocation_counter.h"

namespace wvtest {

void FakeEnvelopeEditor::Edit(const EnvelopeShape& shape) {
  EditEntries(BuildEnvelopeSegmentTable(shape));
}

void FakeEnvelopeEditor::EditEntries(std::vector<ug_env_seg> entries) {
  // The table goes out before the notice, so a clone that reacts to the notice can already take
  // the new one.
  Publish(std::move(entries));
  NotifyClones();
}

void FakeEnvelopeEditor::NotifyClones() {
  if (module_ == nullptr) return;
  for (ug_base* m = module_->GetCloneMaster(); m != nullptr; m = m->nextClone) {
    m->PostNotify(ug_envelope_ms::kNotifyNewTable, 0);
  }
}

const EnvelopeSegmentTable* FakeEnvelopeEditor::TakeNewestSegments() noexcept {
  CountAllocations count;
  const EnvelopeSegmentTable* table = EnvelopeSegmentPublisher::TakeNewestSegments();
  // Counts calls, including those that return null, whereas only non-null releases are counted.
  takes_.fetch_add(1);
  if (wv::IsAudioThread()) audio_allocations_.fetch_add(count.Count());
  return table;
}

void FakeEnvelopeEditor::ReleaseSegments(const EnvelopeSegmentTable* table) noexcept {
  CountAllocations count;
  EnvelopeSegmentPublisher::ReleaseSegments(table);
  if (table != nullptr) releases_.fetch_add(1);
  if (wv::IsAudioThread()) audio_allocations_.fetch_add(count.Count());
}

void FakeEnvelopeEditor::FreeTable(std::unique_ptr<EnvelopeSegmentTable> table) {
  ++freed_;
  if (wv::IsAudioThread()) ++freed_on_audio_thread_;
  // Holders must be read before the reset below destroys the table.
  if (table->Holders() != 0) ++freed_while_held_;
  table.reset();
}

}  // namespace wvtest
