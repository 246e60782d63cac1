// CMyListEntry: a painted label showing the text of the selected item of an enumerated value
// (the feature "List": the value, its enum-list metadata the items), whose item the user picks
// from a drop-down list that opens in its place: a temporary CMyComboBox2 over the entry, joined
// to the same values, its list open, ending itself when it loses the focus. The entry keeps no
// pointer to it.
//
// It repaints when the list value, the style, the text or the multiline value changes; a change
// of the item list alone does not repaint it.
//
// Under the UI lock, like every panel object.
#pragma once

#include <optional>
#include <string>

#include "controls/text_labels.h"

class CMyListEntry : public kit::Control<CMyListEntry, CMyTextLabel2> {
 public:
  static const kit::ControlType kType;

  // SetFlags(0x832, true), SetFlags(0x800, true).
  CMyListEntry();
  ~CMyListEntry() override;

  control_addin<short, MetaData_enum>& ListControl() { return list_; }

  // The item text of the list value: the number itself for a "range" list, else the text of the
  // item carrying the value, empty when none does.
  std::u16string ShownText();
  void Paint(wv::gfx::DeviceContext& dc) override;
  bool CanEdit() override { return true; }
  // The drop-down list over the entry, its list open.
  void BeginEdit() override;

  // "List" (index 0) and "Style" (index 1).
  bool GetFeatureInfo(int index, FeatureInfo* info) override;
  void OnControlValueChanged(generic_control* control) override;

 private:
  control_addin<short, MetaData_enum> list_{this};
  std::optional<short> painted_value_;  // the list value last seen
};
