// Ctl_Text: the design object of "Text Entry". It puts a text edit on the panel and, when "Text
// Out" is wired to a file-name input, a browse button at its right whose file name and extension
// are bound to fields 0 (the value) and 8 (the file extension) of the module's patch parameter.
// The text is the GUI value of the GUI-side "patchValue" plug (pin 9), which the patch memory
// joins to that parameter, so it follows the current program.
//
// A module titled "Program Name" also answers as the list of the program names: one item per
// program slot valued 0, 1, 2 ... named by the parameter's text in that program. A name holding
// ',' or '=' (the list's separators) is listed with ';' and '-' in their place; the names
// themselves are unchanged.
//
// Stored form: CControl's (the CUG part, then the panel rectangle).
//
// GUI thread only.
#pragma once

#include <string>

#include "document/control.h"
#include "engine/enum_list.h"
#include "values/variable.h"

class Ctl_Text : public CControl {
 public:
  // The GUI-side "patchValue" plug.
  static constexpr int kTextPin = 9;

  Ctl_Text() : Ctl_Text(nullptr) {}
  explicit Ctl_Text(Module_Info* type);

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }

  void CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>* pin_owners) override;
  // The text of pin 9's GUI value (patch ignored); setting tells everyone.
  void SetValueFromText(int patch, const std::u16string& text) override;
  std::u16string GetValueText(int patch) override;
  using CControl::GetValueText;
  using CControl::SetValueFromText;

  // A different extension is stored and the panel part rebuilt; the same one changes nothing.
  void SetFileExtension(const std::u16string& extension);
  const std::u16string& FileExtension() const { return extension_; }

  // "Program Name": the program list, and its last value (the patch count - 1).
  std::u16string GetEnumList() override;
  int GetRangeMaximum() override;
  void OnFeatureChanged(generic_feature* feature) override;

  // Whether "Text Out" feeds a file-name input (its first destination).
  bool FeedsFileName();

 private:
  variable_base<std::u16string, MetaData_filename>* Value();

  std::u16string extension_ = u"xxx";
};
