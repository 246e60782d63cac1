// Design-side GUI modules bound to the program memory or to controls (kit:
// panel/gui_module_kit.h):
// - "PatchMemListIn_B" (ui_param_enum_in_B): keeps a list choice per program in its patch
//   parameter ("Name" is the parameter's short name, "Value" its value; both parameter-bound
//   older-SDK plugs that the patch manager's panel side binds) and takes its list from whatever
//   "List Out" is connected to.
// - "System Command2" (ui_system_command): "Trigger" released opens its "Filename" with the
//   desktop's opener: `xdg-open` and the path as its one argument, through the process launcher
//   (no shell, started off the GUI thread). Verbs 0, "edit" and "open" open the path, "explore"
//   its folder; "find", "print" and "properties" have no counterpart here and do nothing. Only
//   documents open: an existing file (not executable, not a ".desktop" launcher) or folder,
//   found as the design's files are (relative to the data folder, else an embedded file), or an
//   "http", "https" or "mailto" address. Anything else is refused with a message; starting
//   programs is "OS Command"'s job. So are a name holding U+0000, a path or address too long for
//   the launcher's slot, and a release while the previous request still waits there (each
//   refusal one message). A missing xdg-open is reported once.
// - ui_control2: a CControl with a value per program that configures itself from the first input
//   it is wired to. It registers no module type of its own, only its class record.
//
// GUI thread only.
#pragma once

#include <array>
#include <string>

#include "document/control.h"
#include "panel/gui_module_kit.h"
#include "platform/system/process_launcher.h"

class ui_param_enum_in_B final : public kit::GuiModule<ui_param_enum_in_B> {
 public:
  enum PinId { kName = 0, kValue = 1, kListOut = 2 };
  static const kit::GuiModuleType kType;
  explicit ui_param_enum_in_B(Module_Info* type = nullptr);

  void Initialise(bool loaded) override;
  // Code 27 from the plug "List Out" was joined to: its list and default become the choice's.
  void OnPlugEvent(IPlug* plug, IPlug* source, int code) override;
  void OnControlValueChanged(generic_control* control) override;
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  variable_addin<std::u16string, MetaData_filename> name_{this};
  variable_addin<short, MetaData_enum> value_{this};
  control_addin<short, MetaData_enum> list_out_{this};
  bool busy_ = false;
};

class ui_system_command : public kit::GuiModule<ui_system_command> {
 public:
  enum PinId { kTrigger = 0, kCommand = 1, kFilename = 2 };
  static const kit::GuiModuleType kType;
  explicit ui_system_command(Module_Info* type = nullptr);

  void OnFeatureChanged(generic_feature* feature) override;

  variable_addin<bool, MetaData_none>& TriggerValue() { return trigger_; }
  variable_addin<short, MetaData_enum>& CommandValue() { return command_; }
  variable_addin<std::u16string, MetaData_filename>& FilenameValue() { return filename_; }

 private:
  // The argument for xdg-open, or empty after reporting why there is none.
  std::u16string Target(bool folder);

  wv::LaunchSlot launcher_;
  bool reported_missing_opener_ = false;
  variable_addin<bool, MetaData_none> trigger_{this};
  variable_addin<short, MetaData_enum> command_{this};
  variable_addin<std::u16string, MetaData_filename> filename_{this};
};

class ui_control2 final : public CControl {
 public:
  ui_control2() = default;
  explicit ui_control2(Module_Info* type) : CControl(type) {}
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  static CUG* Create(Module_Info* type) { return new ui_control2(type); }

  // Wired from one of its outputs (the output's first wire, not MIDI) to an input: takes the
  // input's default as the value of program 0, and keeps one value for all programs when the
  // input's far end ignores program changes.
  void OnLineConnected(CLine2* line) override;
  bool IsPanelControl() override { return true; }

  // The value per program (patch -1: the current one); one slot while the control ignores
  // program changes.
  void SetFloatValue(int patch, double value) override;
  float GetFloatValue(int patch) override;

 private:
  int Slot(int patch);
  std::array<double, 128> values_{};
};
