// CDrumSeq: the design object of "Drum Sequencer". On top of the pattern sequencer base
// (document/sequencer.h) it keeps each pattern's 32 steps as bit masks over 17 drum rows (bit 0
// accent, bit r row r), renders a pattern into the MIDI bar its run-time module plays, and
// republishes every pattern through the base's rendered-bar hand-over after each edit, so the
// running sequencer takes the new set (its tempo at once, its bars at the next bar) without
// touching this object.
//
// - Rows 1..16 carry the notes of the drum table; mask bits 17..31 belong to no row and render
//   nothing.
// - RenderPattern: 6 ticks a step; a step's rows give note-ons at its start (velocity 110 with the
//   accent bit, else 90) and note-offs one tick later; a pattern outside 0..31 or of length 0
//   renders an empty bar of 6 ticks.
// - Stored form (read only): the CPattSeq part, then per pattern an int32 length L and L int32
//   masks. L of 0..32 is kept; above 32 the masks past 32 are read and dropped and the length is
//   32; a negative L or one the bytes left cannot hold is an archive error.
// - ctl_step_seq: the panel group of a pattern sequencer; it observes its sequencer and hands its
//   rectangle to it.
//
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "document/sequencer.h"
#include "panel/groups.h"

class CDrumSeq : public CPattSeq {
 public:
  static constexpr int kRows = 17;
  static constexpr int kAccentVelocity = 110;
  static constexpr int kVelocity = 90;
  static constexpr int kTicksPerStep = 6;
  // The panel kind handed to the sequencer base.
  static constexpr int kPanelKind = 1;

  CDrumSeq() : CDrumSeq(nullptr) {}
  explicit CDrumSeq(Module_Info* type);

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // The sequencer hooks.
  void OnCurrentPatternChanged(bool) override { SelectRow(selected_row_); }
  void CopyPattern(int source, int first, int last) override;
  // Renders every pattern and publishes the set through the hand-over.
  void OnPatternEdited(int pattern) override { PublishPatterns(); }
  void RenderPattern(int pattern, wv::MidiBar* bar) override;
  // The row (limited to 0..16) becomes the selected one; the set is republished.
  void SelectRow(int row) override;
  void ClearPattern(bool refresh) override;

  // The panel group in the panel view.
  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;

  // The step editor: the selected row's bit of a step of the current pattern.
  void SetStep(int step, bool on);
  bool GetStep(int step) const;
  static int RowCount() { return kRows; }
  // "Kick", ...; empty outside 0..16.
  static std::u16string RowName(int row);
  static std::u16string RowShortName(int row);
  // The note of a row; 0 outside 1..16.
  int RowNote(int row) const;

  int GetSelectedRow() const { return selected_row_; }
  // 0 outside the table.
  std::uint32_t GetMask(int pattern, int step) const;

 private:
  int selected_row_ = 1;
  std::array<std::array<std::uint32_t, kMaxSteps>, kPatterns> masks_{};
  std::array<std::uint16_t, 32> notes_{};
};

class ctl_step_seq : public CGroup {
 public:
  ctl_step_seq(CPattSeq* sequencer, int kind) : sequencer_(sequencer), kind_(kind) {}

  CDocOb* GetOwner() override;
  // Observes the sequencer; the group's own showing is left to the sequencer's panel.
  void Show() override;
  // The group's rectangle, also kept by the sequencer as its panel rectangle.
  void SetRect(const wv::gfx::RECT& rect) override;
  int GetKind() const { return kind_; }

 private:
  CPattSeq* sequencer_;
  int kind_;
};
