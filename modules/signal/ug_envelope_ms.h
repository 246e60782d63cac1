// "Multistage Env": plays an envelope drawn on the panel. Its segments are not pins but a table
// of entries (envelope_segments.h) that its design object publishes: each segment moves from the
// level reached to its entry's level at its entry's slope (level change per second); the entry
// of kind 1 (the last one, when several) is the sustain segment, held while the gate is high; the
// first entry of kind 2 is the end segment. Without a kind-1 entry the envelope runs through to
// the end segment and holds its level, and a gate fall changes nothing.
//
// It reuses the gate logic, the process functions and the segment functions of
// ug_envelope_base (EndSegment included: a segment advances only while below the end segment),
// with a BeginSegment of its own. Output = level x "Overall
// Level". A static hold announces ST_STOP and writes level x the overall level captured when the
// last all-static ramp began; a streaming "Overall Level" is followed. All Sound Off ends it as
// it ends every envelope (ug_envelope.h): 5 ms from the present level to 0, whatever the table.
//
// Tables reach it through IEnvelopeSegmentSource, which its design object provides: it takes the
// newest at Open and on notify code 7. Code 7 from the panel arrives at the clone master (the
// module registered under the design object's handle), which passes it on, as an event at the
// same sample, to every voice clone, asleep or not; each instance keeps its present level and
// continues from there. Voice clones run one below their master's sort order. Without
// a source, or before anything is published, the table is the terminating entry alone: the
// envelope rests at 0.
//
// Audio thread once open; taking a table never allocates.
#pragma once

#include <span>

#include "kit/module_kit.h"
#include "modules/signal/envelope_segments.h"
#include "modules/signal/ug_envelope.h"

class ug_envelope_ms : public kit::Module<ug_envelope_ms, ug_envelope_base> {
 public:
  enum PinId { kGate = 0, kOverallLevel = 1, kSignalOut = 2, kIgnoreProgramChange = 3 };
  // The notify code that announces a new table.
  static constexpr int kNotifyNewTable = 7;
  static const kit::ModuleType kType;

  ug_envelope_ms();
  ~ug_envelope_ms() override;
  void ListInterface(kit::PinList& pins) override;
  // At rest one past the end segment of the newest table; a voice clone sorts one below its
  // master.
  int Open() override;
  // Code 7: ReloadSegments.
  void OnNotify(int code, int value) override;
  // A notification from the panel: code 7 goes to every instance of the clone chain.
  void OnUiMessage(int id, my_input_stream& payload) override;
  // The gate: a stream starts ScanGate, a value runs the edge logic; any change re-plans the
  // segment from the present level.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void BeginSegment() override;

  // Takes the newest table, gives back the one held, and derives the sustain, end and count of
  // segments from it. False when the newest is the table already held (nothing changed).
  bool ReadSegmentTable();
  // A new table while running: the segment in progress continues from the present level on the
  // new table (past its end: on its end segment); a held sustain level moves to the new one.
  void ReloadSegments();

  // For tests.
  std::span<const ug_env_seg> Segments() const { return segments_; }
  int SustainSegment() const { return sustain_segment_; }
  int EndSegmentIndex() const { return end_segment_; }

 private:
  const ug_env_seg& Entry(int segment) const;

  IEnvelopeSegmentSource* source_ = nullptr;
  const EnvelopeSegmentTable* held_ = nullptr;
  SampleTime table_notified_at_ = -1;  // the run end code 7 was last passed on at
  std::span<const ug_env_seg> segments_;
};
