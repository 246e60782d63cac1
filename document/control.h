// Control design objects and the small design modules that differ from CUG in an operation or
// two:
// - CControl: the base of the design objects of panel controls: one value that may be kept per
//   program, a value datatype, a panel rectangle of its own and the parameter interface
//   (generic_parameter, a second notifier beside the CDocOb one).
// - CControlPlugs ("Control Plugs"): lists no features, drops menu command 34922, ignores
//   messages from its run-time module.
// - CMidiAutomator ("MIDI Automator"): a CUG of its own class.
// - CFeedbackDelay ("Feedback Delay"): while the run-time graph is built its run-time module
//   makes the output half (IFeedbackDelayHalf, kit/feedback_delay_half.h), which joins the same
//   container; the main module's "Audio Out" and "Delay Time Out" redirect to the twin's, so
//   wires leave from the twin and the sort order sees no loop through the delay. Only pins found
//   on both halves are redirected.
// - control_ob_base, control_ob: older control objects of old designs; they load and take part
//   like any module. The stored object reference of control_ob_base is read and not kept (it
//   may name an object nothing else holds).
//
// Stored forms (read only): CControl: the CUG part, then the panel rectangle (16 bytes).
// control_ob_base: the CUG part, an object reference (a CDocOb), the panel rectangle.
// control_ob: the control_ob_base part, then int32 triples up to the first -1 (read and dropped).
//
// GUI thread only (the twin is made while the graph is built, before the engine runs).
#pragma once

#include <memory>
#include <string>

#include "document/generic_parameter.h"
#include "document/ug.h"
#include "engine/module_setup.h"

class CControl : public CUG, public generic_parameter {
 public:
  CControl();
  explicit CControl(Module_Info* type);
  ~CControl() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // The control's value operations (patch -1: the current value).
  virtual void OnDisplayChanged() {}
  // Watchers of the parameter part hear code 31: data 0 when `value_set`, else 1.
  virtual void OnValueChanged(bool value_set);
  virtual void SetIntValue(int patch, int value) {}
  virtual void SetFloatValue(int patch, double value) {}
  virtual void SetValueFromText(int patch, const std::u16string& text);
  virtual float GetFloatValue(int patch) { return 0.0f; }
  virtual int GetIntValue(int patch) { return 0; }
  virtual std::u16string GetValueText(int patch);
  void Refresh() override { OnValueChanged(false); }

  // CDocOb / CUG.
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;
  void SetTitle(const std::u16string& title) override;
  void OnPlugValueChanged(IPlug* plug) override;

  // generic_parameter.
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return GetPatchCount() > 1; }
  bool IsNameEditable() override { return true; }
  bool IsValueEditable() override { return true; }
  std::u16string GetValueText() override { return GetValueText(-1); }
  void SetValueFromText(const std::u16string& text) override { SetValueFromText(-1, text); }
  std::u16string GetName() override { return GetTitle(); }
  void SetName(const std::u16string& name) override { SetTitle(name); }
  int GetDatatype() override { return datatype_; }
  std::u16string GetEnumList() override { return {}; }
  std::u16string GetHint() override;
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }
  // The "Grab" field of the control's patch parameter (its first parameter plug's); nothing
  // without one.
  void SetGrabbed(bool grabbed) override;

  void SetDatatype(int datatype) { datatype_ = datatype; }
  void SetPatchCountField(int count) { patch_count_ = count; }
  // 1 unless the control has an "Ignore Program Change" plug whose value is not "1" (then the
  // patch count field, 128 unless a subclass set it).
  int GetPatchCount();
  // The parent container's current program when the control follows programs; else 0.
  int GetCurrentPatch();
  void OnAppearanceChanged();
  void SetFirstPatchValueText(const std::u16string& text);
  void StoreValueText(int patch, const std::u16string& text) {}

 protected:
  // The panel rectangle itself, for a subclass whose stored form holds it differently.
  ViewRect& PanelRect() { return panel_rect_; }

 private:
  void NotifyParentChanged();

  int patch_count_ = 128;
  int datatype_ = DT_DOUBLE;
  ViewRect panel_rect_;
};

class CControlPlugs : public CUG {
 public:
  using CUG::CUG;
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  bool GetFeatureInfo(int index, FeatureInfo* info) override { return false; }
  void OnMenuCommand(int view_kind, int command_id) override;
  void OnMessage(int message_id, my_input_stream& payload) override {}
  void Refresh() override {}
};

class CMidiAutomator : public CUG {
 public:
  using CUG::CUG;
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
};

class CFeedbackDelay : public CUG {
 public:
  using CUG::CUG;
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // The main half, with its output half made and partnered (not yet in a container).
  ug_base* CreateDspObject() override;
  // The main half as CUG builds it, then the twin in the same container, set up from this design
  // object, and the redirects of "Audio Out" and "Delay Time Out".
  void BuildDsp(IDspBuildTarget* target, IDspBuildTarget* patch_container) override;
  void ClearDspObject() override;
  ug_base* GetTwin() const { return twin_; }

 private:
  ug_base* twin_ = nullptr;                // owned by the engine once in a container
  std::unique_ptr<ug_base> pending_twin_;  // made, not yet added
};

class control_ob_base : public CUG {
 public:
  using CUG::CUG;
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;

 private:
  ViewRect panel_rect_{0, 0, 20, 20};
};

class control_ob : public control_ob_base {
 public:
  using control_ob_base::control_ob_base;
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;
  void Initialise(bool loaded) override { CUG::Initialise(loaded); }
  bool GetFeatureInfo(int index, FeatureInfo* info) override { return false; }
};

CUG* CreateControlPlugsDesignObject(Module_Info* type);
CUG* CreateMidiAutomatorDesignObject(Module_Info* type);
CUG* CreateFeedbackDelayDesignObject(Module_Info* type);
