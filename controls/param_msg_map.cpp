/*
 * Stands between a control and one facet of another parameter. The text calls switch on kind_ and
 * go to the matching getter or setter of mapped_, and OnNotify turns that parameter's notice about
 * the facet into a value change of this object. mapped_ is a raw pointer that becomes null when
 * the parameter announces its end, so each use of it is checked first.
 */
#include "controls/param_msg_map.h"

#include <string>

#include "controls/list_entry.h"
#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "engine/shared_values.h"
#include "platform/text/numbers.h"

ParamMsgMap::ParamMsgMap(generic_parameter* mapped, int kind) : mapped_(mapped), kind_(kind) {
  SetFlags(0x100, true);
  if (mapped_ != nullptr) mapped_->Attach(this);
  SetRect(wv::gfx::RECT{-1, -1, -1, -1});
  if (kind_ == kController) {
    style_.SetValueSilent(4);
    controller_.SetEnumList(kControllerEnumList);
    // Set silently, because the number is copied from the mapped parameter and is not a choice to
    // be told on.
    if (mapped_ != nullptr)
      controller_.SetValueSilent(static_cast<short>(mapped_->GetControllerNumber()));
  }
}

ParamMsgMap::~ParamMsgMap() {
  NotifyRelease(kParameterGoingAway);
  // Without this the mapped parameter would keep a watcher that no longer exists. After its
  // going-away notice the pointer is already null and there is nothing to leave.
  if (mapped_ != nullptr) mapped_->Detach(this);
  mapped_ = nullptr;
}

std::u16string ParamMsgMap::GetValueText() {
  if (mapped_ == nullptr) return {};
  switch (kind_) {
    case kName:
      return mapped_->GetName();
    case kDisplayValue:
      return mapped_->GetDisplayText();
    case kController:
      return IntToText(mapped_->GetControllerNumber());
    case kNrpn:
      return IntToText(mapped_->GetNrpnNumber());
    default:
      return {};
  }
}

void ParamMsgMap::SetValueFromText(const std::u16string& text) {
  if (mapped_ == nullptr) return;
  switch (kind_) {
    case kName:
      mapped_->SetName(text);
      return;
    case kController:
      mapped_->SetControllerNumber(wv::ParseInt(text).value);
      return;
    case kNrpn:
      mapped_->SetNrpnNumber(wv::ParseInt(text).value);
      return;
    // The display value has no setter here, so a text sent to that kind is dropped.
    default:
      return;
  }
}

int ParamMsgMap::GetDatatype() {
  return kind_ == kController || kind_ == kNrpn ? DT_ENUM : DT_TEXT;
}

std::u16string ParamMsgMap::GetEnumList() {
  if (kind_ == kController) return kControllerEnumList;
  // An NRPN number is two 7-bit MIDI halves, so the highest is 127 * 128 + 127 = 16383.
  if (kind_ == kNrpn) return u"range 0,16383";
  return {};
}

bool ParamMsgMap::IsValueEditable() {
  switch (kind_) {
    case kName:
      return mapped_ != nullptr && mapped_->IsNameEditable();
    case kController:
    case kNrpn:
      return true;
    default:
      return false;
  }
}

std::u16string ParamMsgMap::GetHint() {
  switch (kind_) {
    case kName:
      return u"Parameter Name";
    case kController:
      return u"Controller";
    case kNrpn:
      return u"Non Registered Parameter Number";
    default:
      return mapped_ != nullptr ? mapped_->GetHint() : std::u16string();
  }
}

CVisualOb* ParamMsgMap::GetListEntry() {
  if (kind_ != kController) return nullptr;
  auto* entry = new CMyListEntry();
  // The entry's features are looked up by name; one that is not found is left unjoined and the
  // entry is still returned.
  if (generic_control* list = has_features::FindFeature(entry, u"List"))
    list->ConnectTo(&controller_);
  if (generic_control* style = has_features::FindFeature(entry, u"Style"))
    style->ConnectTo(&style_);
  return entry;
}

void ParamMsgMap::OnNotify(Notifier* sender, int code, void* data) {
  if (mapped_ != nullptr && sender == static_cast<Notifier*>(mapped_)) {
    // The kinds double as notification codes: a map of kind 32 reacts to code 32, while code 30
    // from the same parameter goes on to the base class.
    if (code == kind_) {
      NotifyValueChanged();
      return;
    }
    if (code == kParameterGoingAway) {
      sender->Detach(this);
      // Cleared so that the destructor does not detach from a parameter that has gone.
      mapped_ = nullptr;
      return;
    }
  }
  CVisualOb::OnNotify(sender, code, data);
}

bool ParamMsgMap::GetFeatureInfo(int index, FeatureInfo* info) {
  const FeatureRow features[] = {{u"AUTO_ID", DT_ENUM, {}, nullptr, &controller_, 0, 0}};
  return ReadFeatureTable(features, index, info);
}
