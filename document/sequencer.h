// The design objects of the pattern sequencers:
// - CPattSeq: the common base (a CControl that is never stored per program): a song of 100
//   positions, 32 patterns each with a length, the current pattern, song mode and tempo.
// - CStepSeq2: the design object of "Step Sequencer": 32 steps per pattern, rendered into MIDI
//   bars (RenderPattern).
// - CStepSeq: the older step sequencer object of old designs; it only loads its data.
//
// The run-time sequencer never calls these objects: after every edit a CPattSeq renders all its
// patterns into an immutable RenderedPatterns and publishes it through its PatternHandOver
// (kit/pattern_hand_over.h), which the run-time module reads on the audio thread.
//
// Stored forms (read only; a storing archive is refused):
// - CPattSeq: the CUG part; below version 18, 16 bytes (dropped); an int32 (dropped); the tempo
//   (float); song mode (int32, non-zero on); an int32 count and that many song entries; above
//   version 24 the current pattern; from version 111000 the panel rectangle (16 bytes).
// - CStepSeq2: the CPattSeq part, then for each of the 32 patterns an int32 length and that many
//   steps: note, velocity, modulation, step value (int32 each); from version 23 the tie (int32);
//   at version 14 exactly one more int32 (dropped).
// - CStepSeq: the CUG part; the panel rectangle; an int32 count of patterns; the tempo (float);
//   per pattern an int32 length and that many steps of four int32 (note, velocity, modulation,
//   step value; at version 14 exactly a fifth, dropped); song mode (int32); an int32 count and
//   that many song entries.
// What loading keeps sane: lengths are clamped to 0..32 (the steps beyond are read and dropped),
// entries beyond a table are read and dropped, song entries outside 0..31 mean no pattern (-1),
// the current pattern is clamped to -1..31; a negative count or length reads nothing, and one
// larger than the bytes left ends the load with the end-of-file error before anything is read.
//
// GUI thread only.
#pragma once

#include <array>
#include <memory>

#include "document/control.h"
#include "kit/pattern_hand_over.h"

namespace wv {
class ClassRegistry;
}

class CPattSeq : public CControl {
 public:
  static constexpr int kPatterns = wv::kPatternCount;
  static constexpr int kSongLength = wv::kSongLength;
  static constexpr int kMaxSteps = 32;

  CPattSeq();
  CPattSeq(Module_Info* type, int panel_kind);
  ~CPattSeq() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // The hooks of the pattern sequencers.
  // After the current pattern changed; `none_changed` when the old or the new one is none.
  virtual void OnCurrentPatternChanged(bool none_changed) {}
  // The source's length to every pattern first..last (limited to 0..31).
  virtual void CopyPattern(int source, int first, int last);
  // After a pattern changed: renders and publishes the patterns (CStepSeq2).
  virtual void OnPatternEdited(int pattern) {}
  // Appends a pattern's events to `bar` (which arrives empty) and sets its length.
  virtual void RenderPattern(int pattern, wv::MidiBar* bar) {}
  virtual void SelectRow(int row) {}
  virtual void ReservedHook60(int) {}
  // The current pattern's length, limited to 0..32; nothing without a current pattern.
  virtual void SetPatternLength(int steps);
  // With a current pattern 0..31: its length becomes 16.
  virtual void ClearPattern(bool refresh);

  // CUG / CControl.
  ug_base* CreateDspObject() override;
  // The run-time module's beat value and, in song mode, its song position.
  void Refresh() override;
  bool IsValueEditable() override { return false; }

  // Nothing when `pattern` is current; else at most 31 (negative: none) becomes current, and is
  // stored at the song position in song mode (else OnPatternEdited).
  void SelectPattern(int pattern);
  // A different position, limited to 0..99, selects its song entry.
  void SetSongPosition(int position);
  void SetTempo(float bpm);
  void SetSongMode(bool on) { song_mode_ = on; }

  float GetTempo() const { return tempo_; }
  int GetSongPosition() const { return song_position_; }
  bool GetSongMode() const { return song_mode_; }
  // -1 outside 0..99.
  int GetSongEntry(int position) const;
  // 0 outside 0..31.
  int GetPatternLength(int pattern) const;
  int GetCurrentPattern() const { return current_pattern_; }
  int GetPanelKind() const { return panel_kind_; }
  bool IsStarted() const { return started_; }
  float GetBeatIndicator() const { return beat_indicator_; }

  // What the run-time module reads (published after every edit, and when it is made).
  wv::PatternHandOver& HandOver() { return hand_over_; }
  // Renders every pattern, with the tempo, song and current pattern, and publishes the set.
  void PublishPatterns();

 protected:
  void SetStoredPatternLength(int pattern, int steps);
  void SetCurrentPatternField(int pattern) { current_pattern_ = pattern; }

 private:
  float tempo_ = 120.0f;
  int song_position_ = 0;
  bool song_mode_ = false;
  std::array<int, kSongLength> song_{};
  std::array<int, kPatterns> lengths_{};
  int current_pattern_ = 0;
  int panel_kind_ = 0;
  bool started_ = false;
  float beat_indicator_ = 0.0f;
  wv::PatternHandOver hand_over_;
};

class CStepSeq2 : public CPattSeq {
 public:
  struct Step {
    int note = 48;  // -1 or less: a rest
    int velocity = 100;
    int step_value = 1;  // stored and copied, not rendered
    int modulation = 0;  // controller 1
    bool tie = false;    // held into the next step
  };

  CStepSeq2();
  explicit CStepSeq2(Module_Info* type);

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  void OnCurrentPatternChanged(bool none_changed) override { selected_step_ = 0; }
  void CopyPattern(int source, int first, int last) override;
  void OnPatternEdited(int pattern) override { PublishPatterns(); }
  void RenderPattern(int pattern, wv::MidiBar* bar) override;
  void SetPatternLength(int steps) override;
  void ClearPattern(bool refresh) override;

  // With a current pattern, the selected step becomes `step` limited to 0..length-1 (0 when the
  // pattern is empty).
  void SelectStep(int step);
  int GetSelectedStep() const { return selected_step_; }
  // A default step outside the table.
  Step GetStep(int pattern, int step) const;
  // Ignored outside the table; the caller then calls OnPatternEdited.
  void SetStep(int pattern, int step, const Step& value);

 private:
  void ClearSteps();

  std::array<std::array<Step, kMaxSteps>, kPatterns> steps_{};
  int selected_step_ = 0;
};

class CStepSeq : public CUG {
 public:
  // note, velocity, step value, modulation, one more word (not stored; kept as constructed).
  using Step = std::array<int, 5>;

  CStepSeq();

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  float GetTempo() const { return tempo_; }
  bool GetSongMode() const { return song_mode_; }
  int GetSongEntry(int position) const;
  int GetPatternLength(int pattern) const;
  int GetCurrentPattern() const { return current_pattern_; }
  Step GetStep(int pattern, int step) const;
  ViewRect GetPanelRect() const { return panel_rect_; }

 private:
  [[maybe_unused]] int reserved_ = 0;
  bool song_mode_ = false;
  float tempo_ = 120.0f;
  std::array<std::array<Step, 32>, 32> steps_{};
  std::array<int, 100> song_{};
  std::array<int, 32> lengths_{};
  int current_pattern_ = 0;
  [[maybe_unused]] int reserved2_ = 0;
  ViewRect panel_rect_{10, 10, 100, 100};
};

// The MIDI message of a step: status | data1 << 8 | data2 << 16, each data byte masked to 0..127.
std::uint32_t PackMidi(int status, int data1, int data2);

// The class records of CPattSeq, CStepSeq2 and CStepSeq (the document's registration calls it).
void RegisterSequencerClasses(wv::ClassRegistry& classes);

// The design object of "Step Sequencer" for its module type (the caller owns it).
CUG* CreateStepSeq2DesignObject(Module_Info* type);
