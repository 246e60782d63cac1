/*
 * Converts between lists, numbers, texts and bools on GUI pins, in both directions. A change at a
 * watched pin arrives in OnControlValueChanged or OnControlMetaDataChanged and is published on a
 * value the module owns; a change others make to an owned value arrives in OnFeatureChanged and is
 * written back through an observer. Because neither Publish nor WriteBack calls back into the
 * handler that would answer it, the two directions do not chase each other. The text and
 * bool-output modules add a busy_ flag around updates that can still lead back into them. The pin
 * tables and kType records at the end describe the modules to the registry.
 */
#include "panel/gui_converter_modules.h"

#include <memory>

#include "document/plug.h"
#include "engine/conversions.h"
#include "engine/enum_list.h"
#include "values/value_from_text.h"

namespace gui_converter_modules_cpp {
namespace {

using BoolValue = variable_base<bool, MetaData_none>;
using BoolObserver = control_std<bool, MetaData_none>;

// Gives null for a null plug and also for a plug whose GUI value is no plain bool, so callers need
// just one test. It serves plugs whose value this side owns; BoolObserverOf is the counterpart for
// plugs that watch a bool owned elsewhere.
BoolValue* BoolValueOf(IPlug* plug) {
  return plug != nullptr ? dynamic_cast<BoolValue*>(plug->GetGuiValue()) : nullptr;
}
BoolObserver* BoolObserverOf(IPlug* plug) {
  return plug != nullptr ? dynamic_cast<BoolObserver*>(plug->GetGuiFeature()) : nullptr;
}

}  // namespace
}  // namespace gui_converter_modules_cpp

// "Sdk2 Enum To IntText" -------------------------------------------------------------------------

ui_conv_enum_int_text::ui_conv_enum_int_text(Module_Info* type) : GuiModule(type) {
  BindPin(kValue, value_);
  BindPin(kChoice, choice_);
  BindPin(kItemList, item_list_);
}

void ui_conv_enum_int_text::Initialise(bool loaded) {
  CUG::Initialise(loaded);
  // A stored design shows the current choice and list at once.
  if (loaded) {
    OnControlValueChanged(&value_);
    OnControlMetaDataChanged(&value_);
  }
}

void ui_conv_enum_int_text::OnControlValueChanged(generic_control* control) {
  // The number goes out through Publish, so the branch for choice_ in OnFeatureChanged does not
  // run and write the same value back.
  if (control == &value_) kit::Publish(choice_, static_cast<int>(value_.GetValue()));
}

void ui_conv_enum_int_text::OnControlMetaDataChanged(generic_control* control) {
  if (control == &value_)
    kit::Publish(item_list_, value_.GetVariable()->GetMetaData()->GetEnumList());
}

void ui_conv_enum_int_text::OnFeatureChanged(generic_feature* feature) {
  if (feature == &choice_) {
    // A choice of 70000 is written as 4464 (70000 - 65536), since the list value is a short.
    kit::WriteBack(value_, static_cast<short>(choice_.GetValue()));  // the low 16 bits
  } else {
    CUG::OnFeatureChanged(feature);
  }
}

// "Sdk2 IntText to Enum" -------------------------------------------------------------------------

ui_conv_int_text_enum::ui_conv_int_text_enum(Module_Info* type) : GuiModule(type) {
  BindPin(kChoice, choice_);
  BindPin(kItemList, item_list_);
  BindPin(kValue, value_);
}

void ui_conv_int_text_enum::Initialise(bool loaded) {
  CUG::Initialise(loaded);
  if (loaded) {
    OnControlValueChanged(&choice_);
    OnControlValueChanged(&item_list_);
  }
}

void ui_conv_int_text_enum::OnControlValueChanged(generic_control* control) {
  if (control == &choice_) {
    // The two inputs feed different parts of value_: the number becomes its value, the list text
    // its enum list.
    kit::Publish(value_, static_cast<short>(choice_.GetValue()));  // the low 16 bits
  } else if (control == &item_list_) {
    value_.SetEnumList(item_list_.GetValue());  // tells the watchers only when the text differs
  }
}

void ui_conv_int_text_enum::OnFeatureChanged(generic_feature* feature) {
  if (feature == &value_) {
    // Just the number travels back; a choice made on the list value leaves the "Item List" source
    // as it is.
    kit::WriteBack(choice_, static_cast<int>(value_.GetValue()));
  } else {
    CUG::OnFeatureChanged(feature);
  }
}

// "Text To Float" --------------------------------------------------------------------------------

ui_text_to_float::ui_text_to_float(Module_Info* type) : GuiModule(type) {
  decimal_places_.SetEnumList(u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10");
  // -1 is the value the list text gives "<auto>", so a new module starts with that entry chosen.
  decimal_places_.SetValueSilent(-1);
  BindPin(kValue, value_);
  BindPin(kText, text_);
  BindPin(kDecimalPlaces, decimal_places_);
}

void ui_text_to_float::ShowValue() {
  // Callers test busy_ before coming here. Reentry clears the flag when it ends rather than
  // restoring it, so a nested ShowValue would drop the guard while the outer one is still at work.
  kit::Reentry reentry(busy_);
  // SetValue, no sender: OnFeatureChanged sees the guard and only passes the call on.
  text_.SetValue(FloatToText(value_.GetValue(), decimal_places_.GetValue()), nullptr);
}

void ui_text_to_float::OnControlValueChanged(generic_control* control) {
  if (control == &value_ && !busy_) ShowValue();
}

void ui_text_to_float::OnFeatureChanged(generic_feature* feature) {
  if (feature == &text_ && !busy_) {
    // A text that no number starts (a typo, an emptied field) changes nothing: the value stays,
    // and the text shows it again. A number is written back; the value it reaches (a patch
    // parameter) holds it to its range.
    float typed = 0.0f;
    // WriteBack does not notify value_'s own observer, so OnControlValueChanged will not refresh
    // the text; the ShowValue call below has to do it, for accepted and rejected texts alike.
    if (TypedFloat(text_.GetValue(), &typed)) kit::WriteBack(value_, typed);
    // The typed text then reads as the value in its own format ("2" shows "2.00" with two
    // decimals).
    ShowValue();
  } else if (feature == &decimal_places_ && !busy_) {
    ShowValue();
  }
  // Outside the busy_ tests on purpose: the text that ShowValue sets arrives here as a guarded
  // call and still has to reach the base class.
  CUG::OnFeatureChanged(feature);
}

// "Bool Splitter" --------------------------------------------------------------------------------

ui_bool_splitter::ui_bool_splitter(Module_Info* type) : GuiModule(type) { BindPin(kIn, in_); }

void ui_bool_splitter::Initialise(bool loaded) {
  CUG::Initialise(loaded);
  // Plug 0 is "In", so two plugs are the least that include a spare. A newly made splitter starts
  // from what its first spare shows, while a loaded one is left alone.
  if (!loaded && GetPlugCount() >= 2) {
    if (gui_converter_modules_cpp::BoolObserver* first =
            gui_converter_modules_cpp::BoolObserverOf(GetPlug(1)))
      in_.SetValue(first->GetValue(), nullptr);
  }
}

// Looks for the plug whose observer reported the change; a control that belongs to no plug is
// ignored. Publishing on in_ skips OnFeatureChanged, which is why the change is not fanned out to
// the remaining spares.
void ui_bool_splitter::OnControlValueChanged(generic_control* control) {
  for (int i = 0; i < GetPlugCount(); ++i) {
    if (GetPlug(i)->GetGuiFeature() != control) continue;
    // The watchers of "In" are told; the other spares are not.
    if (auto* spare = dynamic_cast<gui_converter_modules_cpp::BoolObserver*>(control))
      kit::Publish(in_, spare->GetValue());
    return;
  }
}

void ui_bool_splitter::OnFeatureChanged(generic_feature* feature) {
  if (feature != &in_) return;
  // Read once before the loop, so each spare gets the same bool even if one of the writes leads to
  // in_ being set again.
  const bool value = in_.GetValue();
  // Every plug but the last, the unconnected spare auto-duplication keeps at the end. By index:
  // a write may reach a module that changes this one's plugs.
  for (int i = 0; i + 1 < GetPlugCount(); ++i) {
    // With five plugs the loop visits 0 to 3 and leaves 4 alone; a plug without a bool observer is
    // passed over.
    if (gui_converter_modules_cpp::BoolObserver* spare =
            gui_converter_modules_cpp::BoolObserverOf(GetPlug(i)))
      kit::WriteBack(*spare, value);
  }
}

// "Bools to List" --------------------------------------------------------------------------------

ui_bools_to_enum::ui_bools_to_enum(Module_Info* type) : GuiModule(type) { BindPin(kValue, value_); }

void ui_bools_to_enum::Initialise(bool loaded) {
  CUG::Initialise(loaded);
  // Refreshes the bools on the plugs that are there; names and number of plugs change in
  // RebuildOutputs, when the list itself changes.
  if (loaded) UpdateOutputs();
}

// Plug p stands for the list item at position p - 1, but it is the item's value that is compared
// with the choice. For items valued 0, 5 and 9 and a choice of 5, plug 2 turns true and plugs 1
// and 3 false. The walk ends with the shorter of the two rows, so plugs past the list keep their
// bool.
void ui_bools_to_enum::UpdateOutputs() {
  const int choice = value_.GetValue();
  it_enum_list items(value_.GetVariable()->GetMetaData()->GetEnumList());
  items.First();
  for (int plug = 1; plug < GetPlugCount() && !items.IsDone(); ++plug, items.Next()) {
    gui_converter_modules_cpp::BoolValue* output =
        gui_converter_modules_cpp::BoolValueOf(GetPlug(plug));
    if (output == nullptr) return;
    kit::Publish(*output, items.CurrentItem()->value == choice);
  }
}

// Fits the row of output plugs to a new list while keeping existing plugs, and with them their
// wires, wherever possible. The variable plug carries over from step 1 and marks where the items
// or the plugs ran out.
void ui_bools_to_enum::RebuildOutputs() {
  it_enum_list items(value_.GetVariable()->GetMetaData()->GetEnumList());
  items.First();
  int plug = 1;
  // 1. Items that have a plug: the plug takes the item's name.
  for (; plug < GetPlugCount() && !items.IsDone(); ++plug, items.Next()) {
    IPlug* output = GetPlug(plug);
    output->SetName(items.CurrentItem()->text);
    if (gui_converter_modules_cpp::BoolValueOf(output) == nullptr) return;
  }
  if (!items.IsDone()) {
    // 2. Items past the last plug: a new bool output each, up to kMaxItemPlugs item plugs.
    bool added = false;
    // The count includes the "Value" plug, hence <=: at 128 plugs there are 127 item plugs and one
    // more is made, at 129 the loop ends.
    for (; !items.IsDone() && GetPlugCount() <= kMaxItemPlugs; items.Next()) {
      auto description = std::make_unique<PlugDescriptionSelfContained>(
          GetPlugCount(), items.CurrentItem()->text, DT_BOOL, DR_OUT, false);
      auto made = std::make_unique<CPlug4>(this, std::move(description));
      // The layer goes on before the plug joins the module, because it is what holds the plug's
      // GUI value, which BoolValueOf later looks up.
      made->AddDecorator(std::make_unique<Plug_decorator_sdk2>());
      AddPlug(std::move(made))->Initialise(false);
      added = true;
    }
    // A list beyond the limit can change again without adding a plug; then nothing is announced.
    if (added) Notify(kDocObChildChanged, this);
    return;
  }
  // 3. Plugs past the last item: removed from the end, except the first plug past the list
  // (which keeps its old name) and any plug with a wire, which stops the removal.
  const int first_past = plug;
  if (first_past >= GetPlugCount()) return;  // 4. items and plugs ended together: renames only
  // With three items and seven plugs, first_past is 4: plugs 6 and 5 go and 4 stays. If 5 has a
  // wire, just 6 goes. Working from the end keeps the positions of the remaining plugs, which the
  // item mapping depends on.
  while (GetPlugCount() - 1 > first_past && GetPlug(GetPlugCount() - 1)->GetLineCount() == 0) {
    RemovePlug(GetPlug(GetPlugCount() - 1));
  }
  Notify(kDocObChildChanged, this);
}

void ui_bools_to_enum::OnControlValueChanged(generic_control* control) {
  if (control != &value_ || busy_) return;
  // Publishing an output can reach modules that set "Value" again; the flag makes such a nested
  // call return at once instead of starting a second walk inside the first.
  kit::Reentry reentry(busy_);
  UpdateOutputs();
}

void ui_bools_to_enum::OnControlMetaDataChanged(generic_control* control) {
  if (control != &value_ || busy_) return;
  kit::Reentry reentry(busy_);
  RebuildOutputs();
}

// Finds the output that was set and turns its position back into the item's value. A feature that
// is none of the item outputs goes to the base class.
void ui_bools_to_enum::OnFeatureChanged(generic_feature* feature) {
  it_enum_list items(value_.GetVariable()->GetMetaData()->GetEnumList());
  items.First();
  for (int plug = 1; plug < GetPlugCount() && !items.IsDone(); ++plug, items.Next()) {
    gui_converter_modules_cpp::BoolValue* output =
        gui_converter_modules_cpp::BoolValueOf(GetPlug(plug));
    if (output != feature) continue;
    const int item = items.CurrentItem()->value;
    // Setting the output of the item already chosen needs no write.
    if (output->GetValue() && item != value_.GetValue()) {
      kit::WriteBack(value_, static_cast<short>(item));
      // The write-back does not notify value_'s observer, so the outputs are refreshed by hand;
      // this is what turns the previously chosen output false.
      UpdateOutputs();
    }
    return;  // an output set false changes nothing
  }
  CUG::OnFeatureChanged(feature);
}

// "List To Bools" --------------------------------------------------------------------------------

ui_enum_to_bools::ui_enum_to_bools(Module_Info* type) : GuiModule(type) { BindPin(kValue, value_); }

void ui_enum_to_bools::Initialise(bool loaded) {
  CUG::Initialise(loaded);
  // Besides the value, this finds switched_on_ again, which OnFeatureChanged needs to know which
  // bool to switch off at the next choice.
  if (loaded) ComputeFromBools();
}

ui_enum_to_bools::BoolObserver* ui_enum_to_bools::ObserverAt(int position) const {
  return gui_converter_modules_cpp::BoolObserverOf(GetPlug(position));
}

// The lowest plug that is on decides: with plugs 2 and 4 on, the choice becomes 1 (plug 2 less the
// "Value" plug). If none is on, both the value and switched_on_ stay as they were. Publishing
// keeps OnFeatureChanged from writing to the bools in return.
void ui_enum_to_bools::ComputeFromBools() {
  for (int plug = 1; plug < GetPlugCount(); ++plug) {
    BoolObserver* observer = ObserverAt(plug);
    if (observer == nullptr || !observer->GetValue()) continue;
    switched_on_ = observer;
    kit::Publish(value_, static_cast<short>(plug - 1));
    return;
  }
}

void ui_enum_to_bools::OnControlValueChanged(generic_control* control) {
  auto* observer = dynamic_cast<BoolObserver*>(control);
  // A bool becoming false changes nothing.
  if (observer != nullptr && observer->GetValue()) ComputeFromBools();
}

void ui_enum_to_bools::OnFeatureChanged(generic_feature* feature) {
  if (feature != &value_) {
    CUG::OnFeatureChanged(feature);
    return;
  }
  const int v = value_.GetValue();
  const int last = GetPlugCount() - 1;
  // Choice v belongs to plug v + 1. With five plugs of which the last is the spare, 2 selects plug
  // 3, while 3 would land on the spare and is refused. A refused choice leaves the bools and
  // switched_on_ untouched.
  if (v < 0 || v + 1 > last || (v + 1 == last && GetPlug(last)->IsSpare())) return;
  BoolObserver* chosen = ObserverAt(v + 1);
  if (chosen == nullptr) return;
  // The old bool goes off before the new one goes on, so watchers do not see both on between the
  // two writes.
  if (switched_on_ != nullptr && switched_on_ != chosen) kit::WriteBack(*switched_on_, false);
  switched_on_ = chosen;
  kit::WriteBack(*chosen, true);
}

void ui_enum_to_bools::RemovePlug(IPlug* plug) {
  // Worked out before the base class removes the plug, since the plug may not be usable
  // afterwards.
  const bool was_on =
      plug != nullptr && switched_on_ != nullptr && plug->GetGuiFeature() == switched_on_;
  CUG::RemovePlug(plug);
  // Has to come before the value is set: the choice step would otherwise write false through the
  // observer of the removed plug.
  if (was_on) switched_on_ = nullptr;
  value_.SetValue(0, nullptr);  // runs the choice step for 0 when "Value" was not 0
  Notify(kDocObChildChanged, this);
}

// Registrations ----------------------------------------------------------------------------------

namespace gui_converter_modules_cpp {
namespace {

// In this and the following tables the rows stand in the order of the module's PinId values, by
// which the constructors bind their members. DR_IN rows are backed by observers, DR_OUT rows by
// values the module owns.
constexpr PinDescriptionEntry kEnumToIntTextPins[] = {
    {u"Value (List)", DR_IN, DT_ENUM, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Choice", DR_OUT, DT_INT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Item List", DR_OUT, DT_TEXT, nullptr, nullptr, kit::kGuiPin, nullptr},
};
constexpr PinDescriptionEntry kIntTextToEnumPins[] = {
    {u"Choice", DR_IN, DT_INT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Item List", DR_IN, DT_TEXT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Value (List)", DR_OUT, DT_ENUM, nullptr, nullptr, kit::kGuiPin, nullptr},
};
constexpr PinDescriptionEntry kTextToFloatPins[] = {
    {u"Value", DR_IN, DT_FLOAT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Text", DR_OUT, DT_TEXT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Decimal Places", DR_OUT, DT_ENUM, nullptr, nullptr, kit::kGuiPin, nullptr},
};
// "In" is a DR_OUT pin in spite of its name: the splitter owns that bool and watches the ones at
// the spares.
constexpr PinDescriptionEntry kBoolSplitterPins[] = {
    {u"In", DR_OUT, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Spare", DR_IN, DT_BOOL, nullptr, nullptr, kit::kGuiPin | IO_RENAME | IO_AUTODUPLICATE,
     nullptr},
};
// Unlike the other two spare rows, this one has no IO_AUTODUPLICATE: RebuildOutputs decides how
// many outputs there are.
constexpr PinDescriptionEntry kBoolsToListPins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Spare", DR_OUT, DT_BOOL, nullptr, nullptr, kit::kGuiPin | IO_RENAME, nullptr},
};
constexpr PinDescriptionEntry kListToBoolsPins[] = {
    {u"Value", DR_OUT, DT_ENUM, nullptr, u"{AUTO}", kit::kGuiPin | IO_AUTO_ENUM_LIST, nullptr},
    {u"Spare", DR_IN, DT_BOOL, nullptr, nullptr, kit::kGuiPin | IO_RENAME | IO_AUTODUPLICATE,
     nullptr},
};

}  // namespace
}  // namespace gui_converter_modules_cpp

// The pins member is a span, a view of the table and not a copy, so the table must live as long as
// the record; the namespace-scope arrays above do.
const kit::GuiModuleType ui_conv_enum_int_text::kType{
    .id = "Sdk2 Enum To IntText",
    .class_name = "ui_conv_enum_int_text",
    .name_string_id = 201,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_converter_modules_cpp::kEnumToIntTextPins,
};
// Stored designs name the type by this id, so its exact spelling matters, down to the small "to"
// that differs from the record above.
const kit::GuiModuleType ui_conv_int_text_enum::kType{
    .id = "Sdk2 IntText to Enum",
    .class_name = "ui_conv_int_text_enum",
    .name_string_id = 154,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_converter_modules_cpp::kIntTextToEnumPins,
};
const kit::GuiModuleType ui_text_to_float::kType{
    .id = "Text To Float",
    .class_name = "ui_text_to_float",
    .name_string_id = 32841,
    .group_string_id = kit::kGuiControlsGroup,
    .pins = gui_converter_modules_cpp::kTextToFloatPins,
};
const kit::GuiModuleType ui_bool_splitter::kType{
    .id = "Bool Splitter",
    .class_name = "ui_bool_splitter",
    .name_string_id = 137,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_converter_modules_cpp::kBoolSplitterPins,
};
// The signal runs opposite to the id and class name: the list is the DR_IN pin and the bools are
// the outputs.
const kit::GuiModuleType ui_bools_to_enum::kType{
    .id = "Bools to List",
    .class_name = "ui_bools_to_enum",
    .name_string_id = 133,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_converter_modules_cpp::kBoolsToListPins,
};
const kit::GuiModuleType ui_enum_to_bools::kType{
    .id = "List To Bools",
    .class_name = "ui_enum_to_bools",
    .name_string_id = 130,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_converter_modules_cpp::kListToBoolsPins,
};
