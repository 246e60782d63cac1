// The design-side converters and splitters (kit: panel/gui_module_kit.h): "Sdk2 Enum To IntText",
// "Sdk2 IntText to Enum", "Text To Float", "Bool Splitter", "Bools to List" and "List To Bools".
// Each holds a value for every pin it owns and an observer for every pin it watches, and runs in
// the change callbacks of its has_features part; they keep no state beyond their values.
//
// GUI thread only.
#pragma once

#include <string>

#include "panel/gui_module_kit.h"

// "Sdk2 Enum To IntText": a list value seen as its number and its list text, and back.
class ui_conv_enum_int_text final : public kit::GuiModule<ui_conv_enum_int_text> {
 public:
  enum PinId { kValue = 0, kChoice = 1, kItemList = 2 };
  static const kit::GuiModuleType kType;
  explicit ui_conv_enum_int_text(Module_Info* type = nullptr);

  void Initialise(bool loaded) override;
  void OnControlValueChanged(generic_control* control) override;
  void OnControlMetaDataChanged(generic_control* control) override;
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  control_addin<short, MetaData_enum> value_{this};
  variable_addin<int, MetaData_none> choice_{this};
  variable_addin<std::u16string, MetaData_filename> item_list_{this};
};

// "Sdk2 IntText to Enum": a number and a list text made into a list value, and back.
class ui_conv_int_text_enum final : public kit::GuiModule<ui_conv_int_text_enum> {
 public:
  enum PinId { kChoice = 0, kItemList = 1, kValue = 2 };
  static const kit::GuiModuleType kType;
  explicit ui_conv_int_text_enum(Module_Info* type = nullptr);

  void Initialise(bool loaded) override;
  void OnControlValueChanged(generic_control* control) override;
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  control_addin<int, MetaData_none> choice_{this};
  control_addin<std::u16string, MetaData_filename> item_list_{this};
  variable_addin<short, MetaData_enum> value_{this};
};

// "Text To Float": a float shown as text with a number of decimals; a text typed in sets it, and
// one that no number starts (TypedFloat) leaves it as it was and shows it again.
class ui_text_to_float final : public kit::GuiModule<ui_text_to_float> {
 public:
  enum PinId { kValue = 0, kText = 1, kDecimalPlaces = 2 };
  static const kit::GuiModuleType kType;
  explicit ui_text_to_float(Module_Info* type = nullptr);

  void OnControlValueChanged(generic_control* control) override;
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  void ShowValue();

  control_addin<float, MetaData_ranged<float>> value_{this};
  variable_addin<std::u16string, MetaData_filename> text_{this};
  variable_addin<short, MetaData_enum> decimal_places_{this};
  bool busy_ = false;
};

// "Bool Splitter": one bool fanned out to every connected spare, and collected back.
class ui_bool_splitter final : public kit::GuiModule<ui_bool_splitter> {
 public:
  enum PinId { kIn = 0, kSpare = 1 };
  static const kit::GuiModuleType kType;
  explicit ui_bool_splitter(Module_Info* type = nullptr);

  void Initialise(bool loaded) override;
  void OnControlValueChanged(generic_control* control) override;
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  variable_addin<bool, MetaData_none> in_{this};
};

// "Bools to List": one bool output per list item (at most kMaxItemPlugs), the one whose item is
// the choice true; an output set true chooses its item.
class ui_bools_to_enum final : public kit::GuiModule<ui_bools_to_enum> {
 public:
  enum PinId { kValue = 0, kSpare = 1 };
  // Items past this many have no output plug: a "range 0,16383" list makes 128 plugs, not 16384.
  static constexpr int kMaxItemPlugs = 128;
  static const kit::GuiModuleType kType;
  explicit ui_bools_to_enum(Module_Info* type = nullptr);

  void Initialise(bool loaded) override;
  void OnControlValueChanged(generic_control* control) override;
  void OnControlMetaDataChanged(generic_control* control) override;
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  void UpdateOutputs();
  void RebuildOutputs();

  control_addin<short, MetaData_enum> value_{this};
  bool busy_ = false;
};

// "List To Bools": radio buttons (one bool per plug) to one choice, and back.
class ui_enum_to_bools final : public kit::GuiModule<ui_enum_to_bools> {
 public:
  enum PinId { kValue = 0, kSpare = 1 };
  static const kit::GuiModuleType kType;
  explicit ui_enum_to_bools(Module_Info* type = nullptr);

  void Initialise(bool loaded) override;
  void RemovePlug(IPlug* plug) override;
  void OnControlValueChanged(generic_control* control) override;
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  using BoolObserver = control_std<bool, MetaData_none>;
  void ComputeFromBools();
  BoolObserver* ObserverAt(int position) const;

  variable_addin<short, MetaData_enum> value_{this};
  BoolObserver* switched_on_ = nullptr;  // the observer last switched on; not owned
};
