/*
 * Builds a table with one row for each parameter of a module, sorted by long name, whose cells
 * edit the parameter's fields. The constructor does all of it through Build, which binds the pins
 * of the cells to fields by way of the patch automator. Where a control's pin cannot take the
 * field directly, a converter cell in a column from 10 up sits between the two. Which controls a
 * row gets is decided once, while building; after that, values travel through the pins.
 */
#include "hosting/vst/control_client_automation2.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "controls/browse_button.h"
#include "controls/gui_entries.h"
#include "controls/image_controls.h"
#include "engine/interface_object.h"
#include "hosting/vst/parameter_vst.h"
#include "panel/gui_converters.h"
#include "patch/gui_host.h"
#include "patch/gui_patch_automator.h"
#include "platform/gfx/device_context.h"

// Named: the library is built as one unit, where an unnamed namespace is shared.
namespace automation_table {

// A column with an empty heading gets no cell in row 0.
constexpr char16_t kHeadings[ControlClient_automation2::kColumns][12] = {
    u"Path", u"", u"Label", u"", u"Value", u"Lo", u"Hi", u"Controller", u"Ignore PC", u"Private"};
// Each use of a converter has a column of its own, so the converters of one row never share a
// cell: a float parameter fills 10, 14 and 15.
constexpr int kValueConverterColumn = 10;
constexpr int kIgnoreConverterColumn = 11;
constexpr int kPrivateConverterColumn = 12;
constexpr int kAutomationConverterColumn = 13;
constexpr int kLowConverterColumn = 14;
constexpr int kHighConverterColumn = 15;

// Gives the interface back at the end of the scope.
struct ParameterUse {
  // Holds one interface at a time, so each GetParameter needs a fresh object; a second pointer
  // written here would keep the first from being given back.
  IGuiHostParameter* parameter = nullptr;
  ~ParameterUse() {
    if (parameter != nullptr) parameter->Reserved0();
  }
};

// Takes the raw bytes as 16-bit characters in the machine's byte order: 10 bytes give 5
// characters, and an odd last byte is dropped. A field without a value gives an empty text.
std::u16string ReadText(IGuiHostParameter& parameter, int field) {
  RawField raw;
  parameter.GetFieldRaw(field, 0, &raw);
  if (!raw) return {};
  std::u16string text(raw->size() / 2, u'\0');
  std::copy_n(raw->data(), text.size() * 2, reinterpret_cast<std::uint8_t*>(text.data()));
  return text;
}

// Only the first byte counts; a missing or empty field reads as false.
bool ReadFlagByte(IGuiHostParameter& parameter, int field) {
  RawField raw;
  parameter.GetFieldRaw(field, 0, &raw);
  return raw && !raw->empty() && (*raw)[0] != 0;
}

template <class T>
GuiPinIn<T>* InPin(HasGuiPins& owner, int id) {
  // The cast is unchecked: T must be the value type the pin really has.
  return static_cast<GuiPinIn<T>*>(owner.FindPin(id));
}

}  // namespace automation_table

ControlClient_automation2::ControlClient_automation2(GuiPatchAutomator* automator,
                                                     int module_handle, bool host_mode)
    : automator_(automator), mode_(host_mode ? kModeHost : kModeTable) {
  SetFlags(VO_OWNED | VO_FLEX_WIDTH, true);
  std::vector<int> widths(kColumns);
  // A column the mode does not show keeps its number and gets width 0, so Build can place cells by
  // the same column numbers in both modes.
  for (int c = 0; c < kColumns; ++c) widths[c] = (kModes[c] & mode_) != 0 ? kWidths[c] : 0;
  SetColumnWidths(std::move(widths));
  Build(module_handle);
}

ControlClient_automation2::~ControlClient_automation2() {
  // The automator is let go while the pins bound through it still exist; the cells that hold those
  // pins go after it.
  automator_.reset();
  DeleteOwnedChildren();
}

void ControlClient_automation2::Paint(wv::gfx::DeviceContext& dc) {
  dc.FillRect(GetClientArea(), wv::gfx::Brush(0xFFFFFF));
  CTableGroup::Paint(dc);
}

// The headings are made before the host is asked for anything, so a table without a host or
// iterator still has them.
void ControlClient_automation2::Build(int module_handle) {
  using namespace automation_table;
  // One cell: owned by the table, in tab order when it takes input.
  auto add = [this](CVisualOb* cell, int row, int column, bool control) {
    cell->SetFlags(VO_OWNED, true);
    // Tab order is simply the order of these calls, so moving an add below changes how the
    // keyboard walks through the table.
    if (control) cell->SetTabIndex(next_tab_++);
    AddItem(cell, row, column);
  };
  GuiPatchAutomator& automator = *automator_;
  auto bind = [&automator](int handle, int field, GuiPin* pin) {
    automator.ConnectGuiPin(handle, field, pin, false);
  };
  auto text_entry = [&](int handle, int field, int row, int column) {
    auto* entry = new ui_text_entry3();
    bind(handle, field, entry->FindPin(ui_text_entry3::kText));
    add(entry, row, column, true);
    return entry;
  };
  // A list "false,true" whose choice goes through a bool converter to the field.
  auto bool_list = [&](int handle, int field, int row, int column, int converter_column) {
    auto* converter = new ui_conv_bool_int();
    bind(handle, field, &converter->BoolIn());
    add(converter, row, converter_column, false);
    auto* list = new ui_list_entry3();
    InPin<std::u16string>(*list, ui_list_entry3::kItemList)->SetValueFromText(u"false,true");
    InPin<int>(*list, ui_list_entry3::kChoice)->ConnectTo(&converter->IntOut());
    add(list, row, column, true);
  };
  // A text entry showing an int field through a converter.
  auto int_text = [&](int handle, int field, int row, int column, int converter_column) {
    auto* converter = new ui_conv_int_text();
    bind(handle, field, &converter->IntIn());
    add(converter, row, converter_column, false);
    auto* entry = new ui_text_entry3();
    InPin<std::u16string>(*entry, ui_text_entry3::kText)->ConnectTo(&converter->TextOut());
    add(entry, row, column, true);
  };
  auto float_text = [&](int handle, int field, int row, int column, int converter_column) {
    auto* converter = new ui_conv_float_text();
    // Set before the value is bound, so the first value to arrive already finds it.
    converter->DecimalsIn().SetValueFromText(u"3");
    bind(handle, field, &converter->ValueIn());
    add(converter, row, converter_column, false);
    auto* entry = new ui_text_entry3();
    InPin<std::u16string>(*entry, ui_text_entry3::kText)->ConnectTo(&converter->TextOut());
    add(entry, row, column, true);
  };

  // Row 0: the headings of the columns this mode shows.
  for (int c = 0; c < kColumns; ++c) {
    if (kHeadings[c][0] == 0 || (kModes[c] & mode_) == 0) continue;
    auto* heading = new ui_text_entry3();
    InPin<std::u16string>(*heading, ui_text_entry3::kText)->SetValueFromText(kHeadings[c]);
    InPin<std::u16string>(*heading, ui_text_entry3::kStyle)
        ->SetValueFromText(u"properties_heading");
    add(heading, 0, c, true);
  }

  IGuiHost* host = automator.Host();
  if (host == nullptr) return;
  std::unique_ptr<IGuiHostParameterIterator> iterator;
  host->CreateParameterIterator(module_handle, &iterator);
  if (iterator == nullptr) return;
  // The first pass gathers just names and handles, so that sorting comes before any cell is made
  // and the tab order follows the sorted rows.
  std::vector<std::pair<std::u16string, int>> rows;
  bool done = false;
  // A failing IsDone ends the loop as well.
  for (iterator->First(); iterator->IsDone(&done) == 0 && !done; iterator->Next()) {
    ParameterUse use;
    iterator->GetParameter(&use.parameter);
    if (use.parameter == nullptr) continue;  // a handle without a parameter object
    int handle = 0;
    use.parameter->GetHandle(&handle);
    rows.emplace_back(ReadText(*use.parameter, FT_LONG_NAME), handle);
  }
  // By name; parameters of one name keep the store's order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  int row = 1;
  for (const auto& [key, handle] : rows) {
    ParameterUse use;
    host->GetParameter(handle, &use.parameter);
    // The row number goes up only at the end of the loop body, so a skipped parameter leaves no
    // empty row.
    if (use.parameter == nullptr) continue;
    IGuiHostParameter& parameter = *use.parameter;
    bool always_reported = false;
    bool polyphonic = false;
    int datatype = -1;
    parameter.GetAlwaysReported(&always_reported);
    parameter.GetPolyphonic(&polyphonic);
    parameter.GetFieldType(FT_VALUE, &datatype);
    // A hosted plug-in's parameter is a normalised value behind its display text: it has a knob.
    const bool knob = dynamic_cast<parameter_vst*>(&parameter) != nullptr ||
                      (!polyphonic && datatype != DT_TEXT && datatype != DT_BLOB);
    // Stays empty for types other than text; a text with an extension is treated as a file name
    // and gets a browse button.
    const std::u16string extension =
        datatype == DT_TEXT ? ReadText(parameter, FT_FILE_EXTENSION) : std::u16string();

    // A set flag leaves out every control for the value and its range, while the name, controller
    // and option cells below are still made.
    if (!ReadFlagByte(parameter, FT_FIELD_16)) {
      if (datatype == DT_TEXT && !extension.empty()) {
        auto* browse = new CMyBrowseButton2();
        browse->ExtensionPin().SetValueFromText(extension);
        bind(handle, FT_VALUE, &browse->FileNamePin());
        // Column 5 is free here, because only float and int parameters put a low limit in it.
        add(browse, row, 5, true);
      } else if (knob) {
        auto* image = new CMyBmpCtrl3();
        image->FilenamePin().SetValueFromText(u"knob_sm");
        // Bound to the normalised field, so the knob needs no converter whatever the datatype is.
        bind(handle, FT_NORMALIZED, &image->AnimationPositionPin());
        add(image, row, 3, true);
      }
      // A polyphonic parameter gets no value or range entry, though it may have got a browse
      // button or knob above.
      if (!polyphonic) {
        switch (datatype) {
          case DT_TEXT:
            text_entry(handle, FT_VALUE, row, 4);
            break;
          case DT_BOOL:
            bool_list(handle, FT_VALUE, row, 4, kValueConverterColumn);
            break;
          case DT_FLOAT:
            float_text(handle, FT_VALUE, row, 4, kValueConverterColumn);
            float_text(handle, FT_RANGE_LO, row, 5, kLowConverterColumn);
            float_text(handle, FT_RANGE_HI, row, 6, kHighConverterColumn);
            break;
          case DT_INT:
            // An int with a list of names is picked from that list and gets no range cells. The
            // test is made once, so a list that is filled later does not change the kind of
            // control.
            if (!ReadText(parameter, FT_ENUM_LIST).empty()) {
              auto* list = new ui_list_entry3();
              bind(handle, FT_VALUE, list->FindPin(ui_list_entry3::kChoice));
              bind(handle, FT_ENUM_LIST, list->FindPin(ui_list_entry3::kItemList));
              add(list, row, 4, true);
            } else {
              int_text(handle, FT_VALUE, row, 4, kValueConverterColumn);
              int_text(handle, FT_RANGE_LO, row, 5, kLowConverterColumn);
              int_text(handle, FT_RANGE_HI, row, 6, kHighConverterColumn);
            }
            break;
          default:
            break;
        }
      }
    }

    // Added after the value cells, so within a row the tab key reaches the names later although
    // they stand further left.
    text_entry(handle, FT_LONG_NAME, row, 0);
    text_entry(handle, FT_SHORT_NAME, row, 2);
    // An always reported parameter gets no controller menu, and its cell in column 7 stays empty.
    if (!always_reported) {
      auto* caption = new ui_conv_automation_text();
      bind(handle, FT_AUTOMATION, &caption->IdIn());
      add(caption, row, kAutomationConverterColumn, false);
      auto* popup = new ui_menu_popup();
      bind(handle, FT_MENU_ITEMS, popup->FindPin(ui_menu_popup::kItemList));
      bind(handle, FT_MENU_SELECTION, popup->FindPin(ui_menu_popup::kChoice));
      // The popup shows the caption made from the automation field, while its items and the pick
      // go through two other fields.
      InPin<std::u16string>(*popup, ui_menu_popup::kHeading)->ConnectTo(&caption->TextOut());
      // The choice goes back to 0 after each pick, so a second "Clear" is heard too.
      InPin<bool>(*popup, ui_menu_popup::kMomentary)->SetValueFromText(u"1");
      add(popup, row, 7, true);
    }
    bool_list(handle, FT_IGNORE_PROGRAM_CHANGE, row, 8, kIgnoreConverterColumn);
    bool_list(handle, FT_PRIVATE, row, 9, kPrivateConverterColumn);
    ++row;
  }
}
