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
// - param_info_patch: "Program"; never in the host's list. Its word is a program number.
// - BuildHostParameters: the list in the order the host sees it: persistent parameters first,
//   then those not marked non-automatable, each group by name (UTF-16 code units, case-sensitive);
//   equal entries keep the patch manager's order. Each entry learns its index, which is also
//   written into the patch parameter as its host index.
//
// The host's word: each entry keeps the newest value the host gave it off the GUI role, with the
// program it was given for and two marks, one for each side that has not taken it yet (the
// engine, the panel side), in one atomic 64-bit word, so value, program and marks change
// together. The engine's apply and the panel's catch-up each clear their mark; the panel's
// catch-up clears both and, when the engine had not taken the word, sends it on through the
// panel's queue, in the order the host gave it relative to what the panel sends later. A word
// given again for another program before the panel took the first replaces it (one word per
// entry). A parameter's word is also what the host reads back (getParameter): the host's last
// value, or the panel's value once the panel changed it.
//
// Threads: SetFromHost, CatchUp, ReportToHost, ReportGrab, the texts and the list's building run
// on the GUI role (the instance's GUI lock held, not the audio thread). QueueFromHost runs on any
// thread; ApplyQueued on the audio thread only. GetValue on any thread.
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
  // GUI role: the root container selects `program`; "setp" goes to the engine only when
  // `tell_engine` (the engine had not taken the host's word).
  virtual void SelectProgram(int program, bool tell_engine) {
    (void)program;
    (void)tell_engine;
  }
  // GUI role: true while the panel side applies what the host gave (a value, a program, a
  // chunk): what changes then is the host's own change and is not reported back as automation.
  virtual bool IsHostChange() const { return false; }
};

// The host's word of one entry, packed: the value's 32 bits, the program it was given for and
// the marks of the sides that have not taken it.
struct HostWord {
  static constexpr std::uint64_t kEngine = std::uint64_t{1} << 40;  // not taken by the engine
  static constexpr std::uint64_t kPanel = std::uint64_t{1} << 41;   // not taken by the panel
  static constexpr std::uint64_t Pack(std::uint32_t bits, int program, std::uint64_t marks) {
    return bits | (static_cast<std::uint64_t>(static_cast<std::uint8_t>(program)) << 32) | marks;
  }
  static constexpr std::uint32_t Bits(std::uint64_t word) {
    return static_cast<std::uint32_t>(word);
  }
  static constexpr int Program(std::uint64_t word) { return static_cast<int>((word >> 32) & 0xFF); }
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
  // `name`: what the host shows (empty: the parameter's own name).
  explicit param_info_new(PatchParameter_base* parameter, std::u16string name = {})
      : parameter_(parameter), name_(std::move(name)) {}

  std::u16string GetName() const override;
  std::u16string GetDisplay() const override;
  // The host's last value, or the panel's value once the panel changed it. Any thread.
  float GetValue() const override;
  bool IsAutomatable() const override { return true; }
  bool IsPersistent() const override;
  // Takes the parameter's normalised value as its word and writes the index into it.
  void SetIndex(IHostParameterOwner* owner, int index) override;
  void SetFromHost(float value) override;
  // Also keeps the parameter's DSP twin in `engine` for the apply.
  void QueueFromHost(float value, int program, WvAudioMaster* engine) override;
  // Audio thread: a word the engine has not taken goes to the DSP twin kept at the queueing,
  // into its program (re-sent when that is the current one).
  void ApplyQueued() override;
  bool CatchUp() override;
  // GUI role: a panel-side change of the normalised value. It becomes what the host reads back,
  // unless a word of the host's waits for the panel side (it comes next, and wins). It is reported
  // to the host as automation unless it is the value the host reads already, the parameter is
  // loading from a chunk, the change is the host's own (a value, program or chunk it gave) or the
  // parameter is not automatable (both unless always reported), or the parameter is private.
  void ReportToHost(float value);
  // GUI role: the parameter's control was taken hold of (`grabbed`) or let go. The host hears the
  // start of an edit (ReportEdit) only when none is open and the end only of one that is, so
  // begins and ends come in pairs, and only for a parameter whose changes it hears as automation
  // (automatable or always reported, not private).
  void ReportGrab(bool grabbed);
  bool IsEditOpen() const { return editOpen_; }

  int GetIndex() const { return index_; }
  PatchParameter_base* GetParameter() const { return parameter_; }

 private:
  int index_ = -1;
  PatchParameter_base* parameter_;
  std::u16string name_;
  std::atomic<std::uint64_t> word_{0};
  IHostParameterOwner* owner_ = nullptr;
  bool beingSetByHost_ = false;  // the panel side takes a value the host gave
  bool editOpen_ = false;        // the host heard the start of an edit and not yet its end
  // The parameter's twin in the engine the value was queued for (PatchParameter_base::GetDspTwin),
  // taken while that engine runs: an engine's ring is emptied before its graph goes, so no apply
  // reaches a twin that is gone.
  std::atomic<dsp_patch_parameter_base*> twin_{nullptr};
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
  // `value` is a program number.
  void QueueFromHost(float value, int program, WvAudioMaster* engine) override;
  void QueueProgram(int program, WvAudioMaster* engine);
  // Audio thread: the root container's DSP-side patch manager changes to the word's program
  // (telling no panel: the panel side takes the word itself).
  void ApplyQueued() override;
  // GUI role: the root container selects the word's program.
  bool CatchUp() override;

 private:
  std::atomic<std::uint64_t> word_{0};
  IHostParameterOwner* owner_ = nullptr;
};

// The host's list from the patch manager's host parameters (not private, set by a host value),
// named, sorted, each given `owner` and its index. GUI role.
std::vector<std::unique_ptr<param_info_new>> BuildHostParameters(const CPatchManager& manager,
                                                                 IHostParameterOwner* owner);
// Whether `a` goes before `b` in the host's list.
bool HostParameterComesFirst(const vst_parameter& a, const vst_parameter& b);
