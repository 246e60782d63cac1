/*
 * Gives a text value its design-side object: access to the value, the panel controls to edit it,
 * and a list of patch names when the title is "Program Name". The text itself lives in a plug's
 * GUI value; Value looks it up on each call, and the text getter and setter go through it.
 * CreatePanelGui chooses between a lone edit box and one with a browse button by what "Text Out"
 * feeds at that moment. The list and the range maximum both follow the patch count, so they have
 * to change together.
 */
#include "controls/text_module.h"

#include <cstring>

#include "controls/browse_button.h"
#include "controls/my_edit.h"
#include "document/iterators.h"
#include "document/plug.h"
#include "engine/interface_object.h"
#include "panel/automation_decorator.h"
#include "panel/groups.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"

Ctl_Text::Ctl_Text(Module_Info* type) : CControl(type) { SetDatatype(DT_TEXT); }

const wv::ClassRecord& Ctl_Text::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_Text", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_Text>};
  return record;
}

// Null when the plug is missing or its GUI value is of another type, so callers must test the
// result.
variable_base<std::u16string, MetaData_filename>* Ctl_Text::Value() {
  IPlug* plug = FindPlugById(kTextPin);
  if (plug == nullptr) return nullptr;
  return dynamic_cast<variable_base<std::u16string, MetaData_filename>*>(plug->GetGuiValue());
}

// The index is ignored here and in GetValueText; both work on the one GUI value.
void Ctl_Text::SetValueFromText(int, const std::u16string& text) {
  if (auto* v = Value()) v->SetValueAndNotifyAll(text);
}

std::u16string Ctl_Text::GetValueText(int) {
  auto* v = Value();
  return v != nullptr ? v->GetValue() : std::u16string();
}

void Ctl_Text::SetFileExtension(const std::u16string& extension) {
  // Setting the same extension again stops here and announces no change of appearance.
  if (extension == extension_) return;
  extension_ = extension;
  OnAppearanceChanged();
}

void Ctl_Text::OnFeatureChanged(generic_feature* feature) {
  CUG::OnFeatureChanged(feature);
  OnValueChanged(true);
}

bool Ctl_Text::FeedsFileName() {
  IPlug* out = FindPlugByName(u"Text Out");
  if (out == nullptr) return false;
  it_plug_destinations it(out);
  it.First();
  // Only the first destination decides. If a plain text plug comes first and a file name plug
  // second, the answer is false.
  return !it.IsDone() && it.CurrentItem() != nullptr && it.CurrentItem()->IsFilename();
}

void Ctl_Text::CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>*) {
  if (parent == nullptr) return;
  auto* edit = new CMyEdit(DT_TEXT);
  edit->SetFlags(VO_OWNED, true);
  parent->SetFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT, true);
  edit->SetParameter(this);
  // Decided once, while the controls are built; this method does not revisit the choice if the
  // connection changes later.
  if (!FeedsFileName()) {
    parent->AddChild(edit);
    return;
  }
  auto* group = new CGroup();
  group->SetSpacing(0, 0);
  group->AddItem(edit, 0, 0);
  group->SetFlags(VO_OWNED | VO_FLEX_WIDTH, true);
  auto* browse = new CMyBrowseButton2();
  browse->SetFlags(VO_OWNED, true);
  CPatchManager* manager = GetPatchManager();
  PatchParameter_base* parameter = manager != nullptr ? manager->FindParameter(this, 0) : nullptr;
  // Both the automator and the parameter are needed for the connections. Without either, the
  // browse button is still added, but its pins stay unconnected here.
  if (GuiPatchAutomator* automator = FindPatchAutomator(parent); automator && parameter) {
    const int handle = parameter->UniqueSnowflake::GetHandle();
    automator->ConnectGuiPin(handle, FT_VALUE, &browse->FileNamePin(), false);
    automator->ConnectGuiPin(handle, FT_FILE_EXTENSION, &browse->ExtensionPin(), false);
  }
  group->AddItem(browse, 0, 1);
  parent->AddChild(group);
}

int Ctl_Text::GetRangeMaximum() {
  // Patches count from 0, so 128 of them give a maximum of 127.
  if (GetTitle() == u"Program Name") return GetPatchCount() - 1;
  return generic_parameter::GetRangeMaximum();
}

std::u16string Ctl_Text::GetEnumList() {
  if (GetTitle() != u"Program Name") return {};
  CPatchManager* manager = GetPatchManager();
  PatchParameter_base* parameter = manager != nullptr ? manager->FindParameter(this, 0) : nullptr;
  // A blank first: a list text that starts with the word "range" is read as a range, and an item
  // "=0" (an empty name) as the text "=0". Item texts are trimmed, so the blank shows nowhere.
  std::u16string list = u" ";
  const int count = GetPatchCount();
  for (int patch = 0; patch < count; ++patch) {
    std::u16string name;
    if (parameter != nullptr) {
      // A patch without a stored value keeps an empty name but still gets its item; leaving it out
      // would shift the later items away from their patch numbers.
      if (RawField raw = parameter->GetFieldRaw(FT_VALUE, 0, patch)) {
        // The raw field holds two bytes per character: 6 bytes make 3 characters, and an odd last
        // byte is dropped.
        name.resize(raw->size() / 2);
        if (!name.empty()) std::memcpy(name.data(), raw->data(), name.size() * 2);
      }
    } else {
      name = GetValueText(patch);
    }
    // The list's own separators would split the item or give it a value.
    for (char16_t& c : name) {
      if (c == u',') c = u';';
      if (c == u'=') c = u'-';
    }
    if (patch > 0) list += u',';
    list += name;
    // Only the first item states its value and the rest count on from it: the names "Piano" and
    // "Bass=1" give " Piano=0,Bass-1". With no patches the list is the single blank.
    if (patch == 0) list += u"=0";
  }
  return list;
}
