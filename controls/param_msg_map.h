// ParamMsgMap: one facet of a user-visible parameter (the mapped generic_parameter) presented as a
// parameter of its own, so that an ordinary panel control shows and edits it: kind 30 the name,
// 31 the display value, 32 the MIDI controller it answers to (with the list of the 128
// controllers and a list-entry control bound to it), 33 its NRPN number (0..16383). Other kinds
// answer the defaults of the table in the source (kind 31's hint, an empty value text and list,
// text, not editable) and ignore texts.
//
// A windowless panel object: it watches the mapped parameter (a code equal to its kind is that
// facet's change, told on as its own value change; code 8 clears the pointer, after which
// nothing calls the mapped parameter) and is watched as a parameter. The feature "AUTO_ID" is
// the controller value (list: the controller list; value: the controller number); a choice in
// kind 32's list entry changes that value only.
//
// GUI thread, under the UI lock.
#pragma once

#include <string>

#include "document/generic_parameter.h"
#include "panel/visual_ob.h"
#include "values/feature.h"
#include "values/variable.h"

class ParamMsgMap : public CVisualOb, public generic_parameter, public has_features {
 public:
  enum Kind { kName = 30, kDisplayValue = 31, kController = 32, kNrpn = 33 };

  ParamMsgMap(generic_parameter* mapped, int kind);
  // Tells its watchers 8, stops watching the mapped parameter, then the parts go.
  ~ParamMsgMap() override;

  generic_parameter* Mapped() const { return mapped_; }
  variable_addin<short, MetaData_enum>& ControllerValue() { return controller_; }
  variable<short, MetaData_enum>& StyleValue() { return style_; }

  // generic_parameter, by the kind.
  std::u16string GetValueText() override;
  void SetValueFromText(const std::u16string& text) override;
  int GetDatatype() override;
  std::u16string GetEnumList() override;
  bool IsValueEditable() override;
  std::u16string GetHint() override;
  // Kind 32: a CMyListEntry joined to "AUTO_ID" and the style value (the caller owns it).
  CVisualOb* GetListEntry() override;
  float GetNormalised() override { return 0.0f; }
  void SetNormalised(float) override {}
  std::u16string GetName() override { return u"err"; }
  std::u16string GetReservedText2() override { return u"err"; }
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return false; }
  bool IsNameEditable() override { return false; }
  bool ReservedQuery26() override { return false; }
  void SetName(const std::u16string&) override {}

  // CVisualOb: no picture.
  void OnNotify(Notifier* sender, int code, void* data) override;
  void InvalidateAll(bool) override {}
  void Draw(wv::gfx::DeviceContext&) override {}
  void InvalidateArea(const wv::gfx::RECT&) override {}
  wv::gfx::RECT GetClientArea() override { return GetRect(); }

  // "AUTO_ID" (index 0).
  bool GetFeatureInfo(int index, FeatureInfo* info) override;
  void OnFeatureChanged(generic_feature*) override {}

 private:
  variable_addin<short, MetaData_enum> controller_{this};
  variable<short, MetaData_enum> style_;
  generic_parameter* mapped_;
  int kind_;
};
