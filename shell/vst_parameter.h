// The host's parameters: the design's patch parameters as the flat list of VST parameters 0..n-1
// that the host sees, and the pseudo parameter "Program" that carries a program change made off
// the GUI role to the engine.
//
// - vst_parameter: one entry as the effect sees it (name, display text, label, value, flags) and
//   the two roads of a value from the host: SetFromHost (the GUI role: the panel-side parameter
//   is set at once, which updates the panel and sends the value to its DSP twin) and
//   QueueFromHost (any other thread: the value is cached and the entry goes into the engine's
//   parameter ring, at most once; the audio thread applies the newest cached value). A ring that
//   is full puts the entry on the engine's side list, so the last value always arrives.
// - param_info_new: the entry of one patch parameter that is not private.
// - param_info_patch: "Program"; never in the host's list. Its queued value is a program number.
// - BuildHostParameters: the list in the order the host sees it: persistent parameters first,
//   then those not marked non-automatable, each group by name (UTF-16 code units, case-sensitive);
//   equal entries keep the patch manager's order. Each entry learns its index, which is also
//   written into the patch parameter as its host index.
//
// Threads: SetFromHost, ReportToHost, the texts and the list's building run on the GUI role
// (the instance's GUI lock held, not the audio thread). QueueFromHost runs on any thread but the
// audio-thread apply (ApplyQueued) runs on the audio thread only. The cached value is an atomic
// shared by both; the queued mark is the engine ring's own atomic (QueuedParameter).
#pragma once

#include <atomic>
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
  // GUI role: the design's root container selects `program` (a queued program change whose
  // engine went before it applied it).
  virtual void SelectProgram(int program) { (void)program; }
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
  // Any thread but the GUI role; `engine` is the running engine the value goes to.
  virtual void QueueFromHost(float value, WvAudioMaster& engine) = 0;
};

class param_info_new final : public vst_parameter {
 public:
  explicit param_info_new(PatchParameter_base* parameter) : parameter_(parameter) {}

  std::u16string GetName() const override;
  std::u16string GetDisplay() const override;
  float GetValue() const override { return cached_.load(std::memory_order_acquire); }
  bool IsAutomatable() const override { return true; }
  bool IsPersistent() const override;
  // Caches the parameter's normalised value and writes the index into it.
  void SetIndex(IHostParameterOwner* owner, int index) override;
  void SetFromHost(float value) override;
  // Also keeps the parameter's DSP twin in `engine` for the apply.
  void QueueFromHost(float value, WvAudioMaster& engine) override;
  // Audio thread: the DSP twin kept at the queueing takes the newest cached value.
  void ApplyQueued() override;
  // GUI role: the panel-side parameter takes the newest cached value.
  void ApplyWithoutEngine() override;
  // GUI role: a panel-side change of the normalised value, reported to the host as automation
  // unless it is the cached value already, the parameter is loading from a chunk, it came from
  // the host itself or the parameter is not automatable (both unless always reported), or the
  // parameter is private.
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
  std::atomic<float> cached_{0.0f};
  IHostParameterOwner* owner_ = nullptr;
  bool beingSetByHost_ = false;
  bool editOpen_ = false;  // the host heard the start of an edit and not yet its end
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
  void QueueFromHost(float value, WvAudioMaster& engine) override;
  void QueueProgram(int program, WvAudioMaster& engine);
  // Audio thread: the root container's DSP-side patch manager changes to the queued program.
  void ApplyQueued() override;
  // GUI role: the root container selects the queued program.
  void ApplyWithoutEngine() override;

 private:
  std::atomic<int> program_{0};
  IHostParameterOwner* owner_ = nullptr;
};

// The host's list from the patch manager's parameters that are not private, sorted, each given
// `owner` and its index. GUI role.
std::vector<std::unique_ptr<param_info_new>> BuildHostParameters(const CPatchManager& manager,
                                                                 IHostParameterOwner* owner);
// Whether `a` goes before `b` in the host's list.
bool HostParameterComesFirst(const vst_parameter& a, const vst_parameter& b);
