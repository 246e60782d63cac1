/*
 * Puts a choice from an enumerated list on the panel as a drop-down, a stepped text, a column of
 * LEDs or buttons, or a rotary switch, chosen by the appearance number. The items come from the
 * "Choice" plug and the selected value lives in the patch value pin; SyncList copies the first
 * into the second's metadata, at start and when the list changes. The built controls work on this
 * object through an enum mapper or as its parameter. Two free functions compute the rotary
 * geometry, relative to the knob's centre, which BuildRotary then applies.
 */
#include "controls/list_selector.h"

#include <cmath>
#include <numbers>

#include "controls/bmp_ctrl.h"
#include "controls/control_mapper.h"
#include "controls/drop_lists.h"
#include "controls/multi_line.h"
#include "document/plug.h"
#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "panel/groups.h"
#include "panel/skin.h"
#include "panel/text_label.h"

namespace list_selector_cpp {
namespace {

constexpr float kLabelRadius = 35.0f;
constexpr float kPi = std::numbers::pi_v<float>;

constexpr int kStepNext = control_mapper_bmc_enum::kNext;
constexpr int kStepPrevious = control_mapper_bmc_enum::kPrevious;
constexpr int kStepItem = 0;
constexpr int kStepPosition = control_mapper_bmc_enum::kSelector;

int Truncate(float v) { return static_cast<int>(v); }

}  // namespace
}  // namespace list_selector_cpp

// ----- The rotary layout -----

RotaryLayout ComputeRotaryLayout(int n, float style_size, int knob_width) {
  // Labels are spaced evenly in y, knob positions evenly in angle. For n = 4 and size 12, half is
  // 18, so one side is enough; the spacing then widens to 2 * 35 / 4 = 17.5 and half to 26.25,
  // giving start = -asin(0.75), about -0.85, and step about 0.57 radians. No items returns the
  // default layout, which also avoids dividing by k = 0.
  RotaryLayout layout;
  if (n <= 0) return layout;
  float s = style_size;
  float radius = list_selector_cpp::kLabelRadius;
  float half = static_cast<float>(n - 1) * s / 2.0f;
  int k = n;
  // A column taller than the circle is split over both sides, and the radius grows if half the
  // column still comes too near it. For n = 16 and size 12, half is 90, so k = 8 and half = 42,
  // and the radius becomes 48.
  if (half > list_selector_cpp::kLabelRadius) {
    layout.two_sides = true;
    k = n / 2;
    half = static_cast<float>(k - 1) * s / 2.0f;
    if (half > list_selector_cpp::kLabelRadius - s) radius = half + s / 2.0f;
  }
  if (2.0f * radius / static_cast<float>(k) > s) {
    s = 2.0f * radius / static_cast<float>(k);
    half = s * static_cast<float>(k - 1) / 2.0f;
  }
  float start = 0.0f;
  float step = 0.0f;
  if (layout.two_sides) {
    // An odd count leaves one item between the two columns, which needs an angle of its own. For n
    // = 7, k = 3 and m = 4, so step is a quarter of pi and item 3 points straight down, at half of
    // pi.
    layout.m = k + (2 * k != n ? 1 : 0);
    step = list_selector_cpp::kPi / static_cast<float>(layout.m);
    start = -static_cast<float>(k - 1) * step / 2.0f;
  } else if (n > 1) {
    start = -std::asin(half / radius);
    step = -2.0f * start / static_cast<float>(n - 1);
  }
  layout.k = k;
  layout.s = s;
  layout.half = half;
  layout.radius = radius;
  layout.start = start;
  layout.step = step;

  const float inner = 0.4f * static_cast<float>(knob_width);
  const int first_side = layout.two_sides ? k : n;
  for (int i = 0; i < n; ++i) {
    RotaryLayout::Item item;
    // The second column runs back up: with n = 8, items 3 and 4 share the lowest row and items 0
    // and 7 the highest.
    const float y = i < k ? s * (static_cast<float>(i) - static_cast<float>(first_side - 1) / 2.0f)
                          : s * (static_cast<float>(n - i - 1) - static_cast<float>(k - 1) / 2.0f);
    // Beyond the circle (which the spacing above never reaches) the label sits on the axis.
    float x = std::fabs(y) >= radius ? 0.0f : std::sqrt(radius * radius - y * y);
    // The middle item of an odd two-sided layout is not mirrored: its y lies beyond the radius, so
    // x is already 0. For n = 7 and size 12, s is 23.3 and item 3 has y = 46.7 against a radius of
    // 35.
    if (layout.two_sides && static_cast<float>(i) > static_cast<float>(n - 1) / 2.0f) x = -x;
    const float a = start + static_cast<float>(i) * step;
    const float inner_x = inner * std::cos(a);
    const float inner_y = inner * std::sin(a);
    float outer_x = radius * std::cos(a);
    float outer_y = radius * std::sin(a);
    // The line would run more than 0.8 past the label's height, so it is cut where its ray reaches
    // y and then led level to the label. The inner and outer ends lie on one ray with y between
    // them, so outer_y cannot be 0 here and the scale stays between 0 and 1.
    const bool bent = (outer_y < y - 0.8f && y < inner_y) || (outer_y > y + 0.8f && y > inner_y);
    if (bent) {
      outer_x *= y / outer_y;
      outer_y = y;
    }
    item.x = x;
    item.y = y;
    item.line.push_back(
        {list_selector_cpp::Truncate(inner_x), list_selector_cpp::Truncate(inner_y)});
    item.line.push_back(
        {list_selector_cpp::Truncate(outer_x), list_selector_cpp::Truncate(outer_y)});
    if (bent && x != 0.0f && y != 0.0f)
      item.line.push_back({list_selector_cpp::Truncate(x), list_selector_cpp::Truncate(y)});
    layout.items.push_back(std::move(item));
  }
  return layout;
}

wv::gfx::POINT RotaryLabelCorner(float x, float y, int lw, int lh) {
  // Returns the label's top-left corner. Near the axis the label is centred across x; at the sides
  // it keeps a gap of 4. With a 30 x 12 label, point (20, 10) gives (24, 4) and (-20, 10) gives
  // (-54, 4), whose right edge is at -24.
  const int half_w = lw / 2;
  const int half_h = lh / 2;
  float left = 0.0f;
  float reference = y;
  if (x > -1.0f && x < 1.0f) {
    left = x - static_cast<float>(half_w);
    reference = y > 0.0f ? y + 4.0f : y - static_cast<float>(half_h);
  } else if (x >= 1.0f) {
    left = x + 4.0f;
  } else {
    left = x - static_cast<float>(lw + 4);
  }
  return {list_selector_cpp::Truncate(left),
          list_selector_cpp::Truncate(reference - static_cast<float>(half_h))};
}

// ----- Ctl_Combo -----

Ctl_Combo::Ctl_Combo(Module_Info* type) : CControl(type) { SetDatatype(DT_ENUM); }

const wv::ClassRecord& Ctl_Combo::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_Combo", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_Combo>};
  return record;
}

variable_base<short, MetaData_enum>* Ctl_Combo::Value() {
  IPlug* plug = FindPlugById(kPatchValuePin);
  if (plug == nullptr) return nullptr;
  // Null also when the pin's value has another type, so callers must test the result each time.
  return dynamic_cast<variable_base<short, MetaData_enum>*>(plug->GetGuiValue());
}

void Ctl_Combo::Initialise(bool loaded) {
  CControl::Initialise(loaded);
  SyncList();
}

void Ctl_Combo::SyncList() {
  if (auto* v = Value()) v->GetMetaData()->SetEnumList(GetEnumList());
}

int Ctl_Combo::Appearance() {
  IPlug* plug = FindPlugByName(u"Appearance");
  return plug != nullptr ? StringToInt(plug->GetDefaultValue(), 10) : 0;
}

int Ctl_Combo::GetIntValue(int) {
  auto* v = Value();
  return v != nullptr ? static_cast<int>(v->GetValue()) : 0;
}

void Ctl_Combo::SetIntValue(int, int value) {
  if (auto* v = Value()) v->SetValueAndNotifyAll(static_cast<short>(value));
  OnValueChanged(true);
}

void Ctl_Combo::SetValueFromText(int patch, const std::u16string& text) {
  SetIntValue(patch, StringToInt(text, 10));
}

std::u16string Ctl_Combo::GetValueText(int patch) { return IntToText(GetIntValue(patch)); }

std::u16string Ctl_Combo::GetEnumList() {
  IPlug* choice = FindPlugByName(u"Choice");
  std::u16string list = choice != nullptr ? choice->GetEnumList() : std::u16string();
  return list.empty() ? u"<none>" : list;
}

void Ctl_Combo::OnFeatureChanged(generic_feature* feature) {
  CUG::OnFeatureChanged(feature);
  OnValueChanged(true);
}

void Ctl_Combo::OnPlugEvent(IPlug* plug, IPlug* source, int code) {
  // CUG's part gives the patch parameter the new list (the host maps its positions through it).
  CUG::OnPlugEvent(plug, source, code);
  if (code == 27) {
    SyncList();
    // Several appearances build one control per item from the list as it was, so a new list has to
    // be reported to the parent as a changed child. The drop-down needs just the new range.
    if (FindPlugByName(u"Appearance") != nullptr && Appearance() != 0) {
      if (CDocOb* parent = GetParent()) parent->Notify(kDocObChildChanged, this);
    } else {
      NotifyRangeChanged();
    }
  } else if (code == 47 && source != nullptr) {
    // The text is parsed as a decimal number, not matched against item texts; the patch number -1
    // is ignored by SetIntValue.
    SetValueFromText(-1, source->GetValueText());
  }
}

std::vector<enum_entry> Ctl_Combo::BuiltItems() {
  std::vector<enum_entry> items;
  it_enum_list it(GetEnumList());
  // Items past the cap get no control or rotary position of their own.
  for (it.First(); !it.IsDone() && static_cast<int>(items.size()) < kMaxBuiltItems; it.Next()) {
    items.push_back(*it.CurrentItem());
  }
  return items;
}

void Ctl_Combo::CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>*) {
  if (parent == nullptr) return;
  auto* stack = new CGroupStack();
  stack->SetSpacing(0, 0);
  stack->SetFlags(VO_OWNED | VO_HINT_FROM_PARENT, true);
  parent->AddChild(stack);
  const int appearance = Appearance();
  stack->SetFlags(VO_KEEP_WIDTH, true);
  // An unknown appearance leaves the empty stack on the panel.
  if (appearance < 0 || appearance > 7) return;

  // The item text matters for the per-item mode; the stepping modes here pass it empty.
  auto image = [this](const char16_t* name, int mode, const std::u16string& item, int tab) {
    auto* control = new CMyBmpCtrl(name, new control_mapper_bmc_enum(this, mode, item));
    control->SetFlags(VO_OWNED, true);
    control->SetTabIndex(tab);
    return control;
  };
  auto label = [](std::uint32_t flags) {
    auto* text = new CMyTextLabel();
    text->SetFlags(flags | VO_OWNED, true);
    text->SetStyle(u"selector_text");
    return text;
  };

  switch (appearance) {
    case 0: {
      stack->SetFlags(VO_FLEX_WIDTH, true);
      parent->SetFlags(VO_KEEP_WIDTH | VO_FLEX_WIDTH, true);
      auto* combo = new CMyCombobox();
      combo->SetFlags(VO_KEEP_WIDTH | VO_FLEX_WIDTH, true);
      stack->AddOwnedChild(combo);
      combo->SetParameter(this);
      return;
    }
    case 3:
    case 7: {
      CMyTextLabel* current = label(VO_FLEX_WIDTH);
      current->SetParameter(this);
      auto* group = new CGroup();
      if (appearance == 3) {
        group->AddItem(image(u"button_sm", list_selector_cpp::kStepNext, {}, 1), 0, 0);
        group->AddItem(current, 0, 1);
      } else {
        CMyBmpCtrl* right = image(u"arrow_right", list_selector_cpp::kStepNext, {}, 1);
        group->AddItem(image(u"arrow_left", list_selector_cpp::kStepPrevious, {}, 1), 0, 0);
        group->AddItem(right, 0, 1);
        group->AddItem(current, 0, 2);
        parent->SetFlags(VO_KEEP_WIDTH | VO_FLEX_WIDTH, true);
      }
      group->SetFlags(VO_OWNED | VO_FLEX_WIDTH, true);
      stack->AddChild(group);
      return;
    }
    case 1:
    case 2:
    case 4:
      BuildStack(stack, appearance);
      return;
    default:
      BuildRotary(stack, appearance == 5);
      return;
  }
}

void Ctl_Combo::BuildStack(CVisualOb* stack, int appearance) {
  auto* items = new CGroup();
  items->SetFlags(VO_OWNED | VO_FLEX_HEIGHT, true);
  int row = 0;
  for (const enum_entry& item : BuiltItems()) {
    const bool buttons = appearance == 4;
    // The mapper is given the item's value, not its row, so lists with gaps work: a second item of
    // value 5 sits in row 1 but selects 5.
    auto* control = new CMyBmpCtrl(
        buttons ? u"button_sm" : u"led",
        new control_mapper_bmc_enum(this, list_selector_cpp::kStepItem, IntToText(item.value)));
    control->SetFlags(buttons ? VO_OWNED : VO_OWNED | VO_READ_ONLY, true);
    control->latching = buttons;
    control->SetTabIndex(item.value);
    items->AddItem(control, row, 0);
    if (appearance != 1) {
      auto* text = new CMyTextLabel(item.text);
      text->SetFlags(VO_FLEX_HEIGHT | VO_OWNED, true);
      text->SetStyle(u"selector_text");
      items->AddItem(text, row, 1);
    }
    ++row;
  }
  // Buttons select by themselves. The LEDs of appearances 1 and 2 are read-only, so those get a
  // step button beside the column.
  if (appearance == 4) {
    stack->AddChild(items);
    return;
  }
  auto* step = new CMyBmpCtrl(u"button_sm",
                              new control_mapper_bmc_enum(this, list_selector_cpp::kStepNext, {}));
  step->SetFlags(VO_OWNED, true);
  step->SetTabIndex(1);
  auto* group = new CGroup();
  group->AddItem(step, 0, 0);
  group->AddItem(items, 0, 1);
  group->SetFlags(VO_OWNED | VO_FLEX_HEIGHT, true);
  stack->AddChild(group);
}

void Ctl_Combo::BuildRotary(CVisualOb* stack, bool with_text) {
  const std::vector<enum_entry> items = BuiltItems();
  const int n = static_cast<int>(items.size());
  SkinInfo* skin = stack->GetSkin();
  const SkinFontInfo* style = skin != nullptr ? skin->GetFontInfo(u"switch_label") : nullptr;
  const float size = style != nullptr ? static_cast<float>(style->size) : 12.0f;
  const wv::gfx::COLORREF colour =
      style != nullptr ? static_cast<wv::gfx::COLORREF>(style->colour) : 0;

  auto* knob = new CMyBmpCtrl(
      u"switch_rotary", new control_mapper_bmc_enum(this, list_selector_cpp::kStepPosition, {}));
  knob->SetFlags(VO_OWNED, true);
  knob->SetTabIndex(1);
  // The knob's width is not known yet, and 0 will do: it affects only the inner ends of the lines,
  // not start or step. The layout is computed again once the knob has been measured.
  RotaryLayout layout = ComputeRotaryLayout(n, size, 0);
  auto settle = [&] {
    // Converts radians to fractions of a full turn. Eight items at size 12 have a step of a
    // quarter of pi, so start is -0.1875 and sweep 0.875.
    knob->step_count = n;
    knob->start = layout.start / (2.0f * list_selector_cpp::kPi);
    knob->sweep = layout.step * static_cast<float>(n - 1) / (2.0f * list_selector_cpp::kPi);
  };
  settle();
  if (!with_text) {
    stack->AddChild(knob);
    return;
  }
  auto* loose = new GroupLoose();
  loose->SetFlags(VO_OWNED | VO_FLEX_WIDTH | VO_FLEX_HEIGHT, true);
  stack->AddChild(loose);
  loose->AddChild(knob);
  const wv::gfx::SIZE knob_size = knob->GetMinimumSize();
  knob->SetRect({-(knob_size.cx / 2), -(knob_size.cy / 2), knob_size.cx / 2, knob_size.cy / 2});
  layout = ComputeRotaryLayout(n, size, knob_size.cx);
  for (int i = 0; i < n; ++i) {
    const RotaryLayout::Item& place = layout.items[static_cast<std::size_t>(i)];
    auto* text = new CMyTextLabel(items[static_cast<std::size_t>(i)].text);
    text->SetStyle(u"switch_label");
    text->SetFlags(VO_FLEX_HEIGHT | VO_OWNED, true);
    loose->AddChild(text);
    // RotaryLabelCorner needs the label's size, so the text gets its style and parent before it is
    // measured.
    const wv::gfx::SIZE text_size = text->Measure(20000, 20000);
    auto* line = new MultiLine();
    line->SetFlags(VO_OWNED, true);
    line->SetStart(place.line[0].x, place.line[0].y);
    for (std::size_t p = 1; p < place.line.size(); ++p)
      line->AddPoint(place.line[p].x, place.line[p].y);
    line->colour = colour;
    loose->AddChild(line);
    const wv::gfx::POINT corner = RotaryLabelCorner(place.x, place.y, text_size.cx, text_size.cy);
    text->SetRect({corner.x, corner.y, 0, 0});
  }
  settle();
  // Positions so far are relative to the knob's centre and so partly negative; this shift must
  // come after the last child is placed.
  loose->MoveChildrenToOrigin();
}
