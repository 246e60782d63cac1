/*
 * Paints the text of an enumerated value's current item and lets the user change it through a
 * temporary drop-down list. Painting looks the text up afresh from the value and its metadata;
 * editing connects the drop-down to the same feature, so a pick comes back through
 * OnControlValueChanged, which repaints.
 */
#include "controls/list_entry.h"

#include "controls/drop_lists.h"
#include "engine/interface_object.h"
#include "panel/skin.h"

CMyListEntry::CMyListEntry() {
  SetFlags(VO_KEEP_WIDTH | VO_FLEX_WIDTH | VO_KEEP_HEIGHT | VO_FLEX_HEIGHT, true);
  SetFlags(VO_FLEX_HEIGHT, true);
}

CMyListEntry::~CMyListEntry() = default;

std::u16string CMyListEntry::ShownText() {
  return EnumValueToText(list_.GetVariable()->GetMetaData()->GetEnumList(), list_.GetValue());
}

void CMyListEntry::Paint(wv::gfx::DeviceContext& dc) { PaintText(dc, ShownText()); }

void CMyListEntry::BeginEdit() {
  wv::gfx::RECT r;
  CVisualOb* base = EditorBase(&r);
  if (base == nullptr) return;
  auto* combo = new CMyComboBox2();
  combo->SetRect(r);
  combo->SetDeleteOnFocusLoss(true);
  if (generic_control* list = has_features::FindFeature(combo, u"List"))
    list->ConnectTo(list_.GetFeature());
  if (generic_control* style = has_features::FindFeature(combo, u"Style"))
    style->ConnectTo(StyleControl().GetFeature());
  combo->SetTabIndex(GetTabIndex());
  base->AddOwnedChild(combo);
  combo->Show();
  // The combo deletes itself on losing the focus, so a step added after this must not move the
  // focus away before the list is open.
  combo->TakeFocus();
  combo->ShowDropDown(true);
}

bool CMyListEntry::GetFeatureInfo(int index, FeatureInfo* info) {
  // clang-format off
  const FeatureRow features[] = {
      {u"List",  DT_ENUM, {},                    &list_,          nullptr, 1, 0},
      {u"Style", DT_ENUM, GetFontCategoryList(), &StyleControl(), nullptr, 0, 0},
  };
  // clang-format on
  return ReadFeatureTable(features, index, info);
}

void CMyListEntry::OnControlValueChanged(generic_control* control) {
  if (control == &list_) {
    // A metadata change refreshes the observers too: only a new value repaints.
    const short value = list_.GetValue();
    // painted_value_ starts empty, so the first notification repaints even for value 0; later ones
    // with an unchanged value do not.
    if (painted_value_ == value) return;
    painted_value_ = value;
    InvalidateAll(false);
    return;
  }
  CMyTextLabel2::OnControlValueChanged(control);
}

const kit::ControlType CMyListEntry::kType{.id = nullptr, .display_text = u"Controls/List Entry"};
