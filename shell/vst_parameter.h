// The host's parameters: the design's patch parameters as the flat list of VST parameters 0..n-1
// that the host sees, and the pseudo parameter "Program" that carries a program change made off
// the GUI role.
//
// - vst_parameter: one entry as the effect sees it (name, display text, label, value, flags) and
//   the two roads of a value from the host: SetFromHost (the GUI role: the panel-side parameter
//   is set at once, which updates the panel and sends the value to its DSP twin through the
//   panel's ordered queue) and QueueFromHost (any other thread: the value becomes the entry's
//   host word, which the engine takes through its parameter ring at its next block and the panel
//   side at the next catch-up).
// - param_info_new: the entry of one patch parameter that is not private and that a host value
//   sets (CPatchManager::ListHostParameters: no text or blob). It is named as the parameter, or,
//   where the parameter carries only the name its module type gives its pin ("patchValue",
//   "shape": a control the design did not name), by its module's title, unless that module has
//   another parameter in the list.
// - param_info_patch: "Program"; never in the host's list. Its word is a program number (0..127)
//   and the stamp that numbers it among the program changes (patch/patch_engine_link.h).
// - BuildHostParameters: the list in the order the host sees it: persistent parameters first,
//   then those not marked non-automatable, each group by name (UTF-16 code units, case-sensitive);
//   equal entries keep the patch manager's order. Each entry learns its index, which is also
//   written into the patch parameter as its host index.
//
// The host's words: each entry keeps, for each program the host chooses among, the value the host
// reads there (getParameter answers the word of the host's current program), the newest value the
// host gave it there off the GUI role, and two marks, one for each side that has not taken it yet
// (the engine, the panel side), in one atomic 64-bit word, so value and marks change together. A
// value given for a program stays in that program's word, whatever the host gives for another
// before either side takes it. The engine's apply and the panel's catch-up each clear their mark;
// the panel's catch-up, when the engine had not taken the word, sends it on through the panel's
// queue, in the order the host gave it relative to what the panel sends later. A word queued in a
// running engine's ring keeps the engine's mark there (kRing): the engine takes it at its next
// block even when the panel takes it as that block begins, before its queue reaches the engine
// (whose copy then changes nothing, or sets what the panel ends with); any other word loses the
// engine's mark to the panel's catch-up.
// A message the panel sends (an older word sent on, or its own value) may reach the engine after
// the engine took a newer word from its ring: whichever side sees the other second marks the word
// (kResend: the engine when the panel's queue holds messages it has not delivered as it takes the
// word, the panel when the word the engine took still waits for it once its message is out), and
// the panel sends it on too when it takes it, so the engine ends with the panel's last word
// whatever the timing.
// The panel side keeps every word it has no host's word waiting in current: a value stored into
// any program (an edit, a program or bank loaded, a program copied, a controller) becomes the
// value the host reads for that program, so after a program change the host reads the new
// program's values at once, whoever took the change first.
//
// What the host reads is the value that plays, the one a save and reload answers: the normalised
// form of the value stored (a list of 24 items set to 0.8 reads 19/23; a knob its value through
// its range and back), on both roads (off the GUI role it is computed from the parameter's kind
// and its range or count of items, which the panel side keeps current).
//
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/wv_audio_master.h"

class CPatchManager;
class PatchParameter_base;
class dsp_patch_manager;
class dsp_patch_parameter_base;

// What the host parameters need of the effect.
class IHostParameterOwner {
 public:
  virtual ~IHostParameterOwner() = default;
  // A panel-side change for the host's automation (audioMasterAutomate). GUI role.
  virtual void ReportAutomation(int index, float value) = 0;
  // The start or the end of an edit of the parameter at `index` (audioMasterBeginEdit,
  // audioMasterEndEdit). GUI role.
  virtual void ReportEdit(int index, bool begins) = 0;
  // The DSP-side patch manager of the design's root container; null when the engine has none.
  // Audio thread.
  virtual dsp_patch_manager* GetDspPatchManager() = 0;
  // The program the host reads back as current (effGetProgram). Any thread.
  virtual int GetHostProgram() const { return 0; }
  // GUI role: the root container selects the host's `program`, numbered `stamp`
  // (CPatchManager::TakeProgram: not when a newer change was taken); "setp" goes to the engine
  // only when `tell_engine` (the engine had not taken the host's word). The host's program is
  // taken.
  virtual void SelectProgram(int program, std::uint32_t stamp, bool tell_engine) {
    (void)program;
    (void)stamp;
    (void)tell_engine;
  }
  // The next number of the program changes (CPatchManager::NextProgramStamp); 0: none (the
  // change is taken whatever came before it). Any thread.
  virtual std::uint32_t NextProgramStamp() { return 0; }
  // GUI role: true while the panel side applies what the host gave (a value, a program, a
  // chunk): what changes then is the host's own change and is not reported back as automation.
  virtual bool IsHostChange() const { return false; }
};

// A host's word, packed: the value's 32 bits (a program number for "Program") and the marks of the
// sides that have not taken it.
struct HostWord {
  static constexpr std::uint64_t kEngine = std::uint64_t{1} << 40;  // not taken by the engine
  static constexpr std::uint64_t kPanel = std::uint64_t{1} << 41;   // not taken by the panel
  // Taken by the engine, perhaps before an older word the panel sent on reached it: the panel
  // sends this one on as well.
  static constexpr std::uint64_t kResend = std::uint64_t{1} << 42;
  // Queued in a running engine's parameter ring: the engine takes the word at its next block,
  // whoever else sends it on.
  static constexpr std::uint64_t kRing = std::uint64_t{1} << 43;
  static constexpr std::uint64_t Pack(std::uint32_t bits, std::uint64_t marks) {
    return bits | marks;
  }
  static constexpr std::uint32_t Bits(std::uint64_t word) {
    return static_cast<std::uint32_t>(word);
  }
};

class vst_parameter : public QueuedParameter {
 public:
  virtual std::u16string GetName() const = 0;
  virtual std::u16string GetDisplay() const = 0;
  virtual std::u16string GetLabel() const { return {}; }
  virtual float GetValue() const = 0;
  virtual bool IsAutomatable() const = 0;
  virtual bool IsNonAutomatable() const { return false; }
  virtual bool IsPersistent() const = 0;
  virtual void SetIndex(IHostParameterOwner* owner, int index) = 0;
  // GUI role.
  virtual void SetFromHost(float value) = 0;
  // Any thread: the host's word for `program`; `engine` (when one runs) takes it at its next
  // block. The caller then marks the owner's panel side behind.
  virtual void QueueFromHost(float value, int program, WvAudioMaster* engine) = 0;
  // GUI role: a word the panel side has not taken goes there (and on to the engine through the
  // panel's queue when the engine had not taken it). False when there was none.
  virtual bool CatchUp() = 0;
};

class param_info_new final : public vst_parameter {
 public:
  // `programs`: the programs the host chooses among (1..128), one word each. `name`: what the
  // host shows (empty: the parameter's own name).
  explicit param_info_new(PatchParameter_base* parameter, int programs = 1,
                          std::u16string name = {});

  std::u16string GetName() const override;
  // The patch parameter's value text; a knob's value with the decimals of its readout on the
  // panel where it has one (so the host and the panel read alike, "-7.9" and "15").
  std::u16string GetDisplay() const override;
  // The value of the host's current program as it plays: the host's last value there, or the
  // panel's once the panel changed it. Any thread.
  float GetValue() const override;
  bool IsAutomatable() const override { return true; }
  bool IsPersistent() const override;
  // Takes the parameter's value in every program as its words and writes the index into it.
  void SetIndex(IHostParameterOwner* owner, int index) override;
  void SetFromHost(float value) override;
  // Also keeps the parameter's DSP twin in `engine` for the apply.
  void QueueFromHost(float value, int program, WvAudioMaster* engine) override;
  // Audio thread: every word the engine has not taken goes to the DSP twin kept at the queueing,
  // into its program (re-sent when that is the current one).
  void ApplyQueued() override;
  bool CatchUp() override;
  // GUI role: a panel-side change of the normalised value of the current program. It becomes what
  // the host reads there, unless a word of the host's waits for the panel side (it comes next,
  // and wins). It is reported to the host as automation unless it is the value reported last (or
  // the host's own), the parameter is loading from a chunk, the change is the host's own (a value,
  // program or chunk it gave) or the parameter is not automatable (both unless always reported),
  // or the parameter is private.
  void ReportToHost(float value);
  // GUI role: the value of `program` was stored on the panel side; it becomes what the host reads
  // there (unless a word of the host's waits, or the host's own value is being taken).
  void OnStored(int program);
  // GUI role: the parameter's control was taken hold of (`grabbed`) or let go. The host hears the
  // start of an edit (ReportEdit) only when none is open and the end only of one that is, so
  // begins and ends come in pairs, and only for a parameter whose changes it hears as automation
  // (automatable or always reported, not private).
  void ReportGrab(bool grabbed);
  bool IsEditOpen() const { return editOpen_; }

  int GetIndex() const { return index_; }
  PatchParameter_base* GetParameter() const { return parameter_; }

 private:
  // The word of `program`: the only one of a parameter that keeps one value for every program.
  std::atomic<std::uint64_t>& Word(int program);
  const std::atomic<std::uint64_t>& Word(int program) const;
  // What a parameter's values are, for Step: fixed for a parameter (its type).
  enum class Kind : std::uint8_t { kNone, kKnob, kWhole, kSwitch, kList };
  // Any thread: the normalised form of the value a normalised `value` stores (a list's step, a
  // knob's value through its range), computed from the kind and the shape the panel side keeps.
  float Step(float value) const;
  // GUI role: the parameter's kind and its shape word: a knob's or a whole number's minimum and
  // maximum (the low and high 32 bits), a list's count of items.
  std::uint64_t ReadShape(Kind& kind);
  // GUI role: `value` becomes the word of `program` unless a word of the host's waits there.
  void Publish(int program, float value);
  // GUI role: every program's word from the panel side (Publish).
  void PublishAll();
  // GUI role: whether one value serves every program, and the kind and shape.
  void LearnShape();
  // GUI role: whether any of them changed since LearnShape.
  bool ShapeChanged();

  int index_ = -1;
  PatchParameter_base* parameter_;
  // The decimals the panel's readout writes the value with, which the host's display text keeps
  // too; -1: none, the value text's own choice.
  int readoutDecimals_ = -1;
  std::u16string name_;
  int programs_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
  std::atomic<bool> oneProgram_{false};  // one value for every program (program changes ignored)
  std::atomic<Kind> kind_{Kind::kNone};
  std::atomic<std::uint64_t> shape_{0};
  IHostParameterOwner* owner_ = nullptr;
  float reported_ = 0.0f;        // the current program's value the host heard last (GUI role)
  bool beingSetByHost_ = false;  // the panel side takes a value the host gave
  bool editOpen_ = false;        // the host heard the start of an edit and not yet its end
  // The parameter's twin in the engine the value was queued for (PatchParameter_base::GetDspTwin),
  // taken while that engine runs: an engine's ring is emptied before its graph goes, so no apply
  // reaches a twin that is gone.
  std::atomic<dsp_patch_parameter_base*> twin_{nullptr};
  // The engine whose ring the value was queued in, taken with the twin.
  std::atomic<WvAudioMaster*> engine_{nullptr};
};

class param_info_patch final : public vst_parameter {
 public:
  std::u16string GetName() const override { return u"Program"; }
  std::u16string GetDisplay() const override { return {}; }
  float GetValue() const override { return 0.0f; }
  bool IsAutomatable() const override { return false; }
  bool IsPersistent() const override { return false; }
  void SetIndex(IHostParameterOwner* owner, int) override { owner_ = owner; }
  void SetFromHost(float) override {}
  // `value` is a program number (0..127; others are ignored).
  void QueueFromHost(float value, int program, WvAudioMaster* engine) override;
  // Any thread: `program` (0..127), numbered by the owner's next stamp, replaces any word that
  // waits (each side takes it only when it is newer than the newest it took).
  void QueueProgram(int program, WvAudioMaster* engine);
  // Audio thread: the root container's DSP-side patch manager changes to the word's program
  // (dsp_patch_manager::TakeProgram, telling no panel: the panel side takes the word itself).
  void ApplyQueued() override;
  // GUI role: the root container selects the word's program (IHostParameterOwner::SelectProgram).
  // A numbered word keeps the engine's mark: the engine still takes it from its ring at its next
  // block, and of that and the panel's "setp" takes the first (the other is not newer).
  bool CatchUp() override;

 private:
  std::atomic<std::uint64_t> word_{0};
  IHostParameterOwner* owner_ = nullptr;
};

// The host's list from the patch manager's host parameters (not private, set by a host value),
// named, sorted, each given `owner`, its index and a word for each of the manager's programs.
// GUI role.
std::vector<std::unique_ptr<param_info_new>> BuildHostParameters(const CPatchManager& manager,
                                                                 IHostParameterOwner* owner);
// Whether `a` goes before `b` in the host's list.
bool HostParameterComesFirst(const vst_parameter& a, const vst_parameter& b);
