#include "panel/gui_scaler_modules.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/enum_list.h"

namespace gui_scaler_modules_cpp {
namespace {

// One step of `value` within its list: +1 increments, -1 decrements.
void Step(control_std<short, MetaData_enum>& value, bool wrap, int direction) {
  const int current = value.GetValue();
  const EnumStep step = StepNeighbours(value.GetVariable()->GetMetaData()->GetEnumList(), current);
  if (step.empty) return;
  int chosen = 0;
  if (direction > 0) {
    chosen = current == step.last && wrap ? step.first : step.next;
  } else {
    chosen = current == step.first && wrap ? step.last : step.prev;
  }
  kit::WriteBack(value, static_cast<short>(chosen));
}

}  // namespace
}  // namespace gui_scaler_modules_cpp

// "UiFloatScaler" --------------------------------------------------------------------------------

ui_float_scaler::ui_float_scaler(Module_Info* type) : GuiModule(type) {
  BindPin(kValueOut, value_out_);
  BindPin(kMultiplyBy, multiply_by_);
  BindPin(kAdd, add_);
  BindPin(kValueIn, value_in_);
}

void ui_float_scaler::Initialise(bool loaded) {
  CUG::Initialise(loaded);
  if (!loaded) kit::Publish(multiply_by_, 0.1f);  // a loaded module keeps what its plug holds
}

void ui_float_scaler::OnControlValueChanged(generic_control* control) {
  if (control != &value_in_ || busy_) return;
  const float mul = multiply_by_.GetValue();
  if (mul == 0.0f) return;
  kit::Reentry reentry(busy_);
  const double out = (static_cast<double>(value_in_.GetValue()) - add_.GetValue()) / mul;
  kit::Publish(value_out_, static_cast<float>(out));
}

void ui_float_scaler::OnFeatureChanged(generic_feature* feature) {
  CUG::OnFeatureChanged(feature);
  if (feature != &value_out_ || busy_) return;
  kit::Reentry reentry(busy_);
  const double in = static_cast<double>(multiply_by_.GetValue()) * value_out_.GetValue() +
                    static_cast<double>(add_.GetValue());
  kit::WriteBack(value_in_, static_cast<float>(in));
}

// "UiAnimationScaleDb" ---------------------------------------------------------------------------

ui_animation_scaler_db::ui_animation_scaler_db(Module_Info* type) : GuiModule(type) {
  BindPin(kAnimationPosition, position_);
  BindPin(kDb, db_);
}

float ui_animation_scaler_db::PositionOfDb(float db) {
  // The constants are single-precision values widened to double.
  const double d = db;
  double p = 0.0;
  if (d >= -3.0) {
    p = (d + 3.0) * static_cast<double>(0.1f) + static_cast<double>(0.4f);
  } else if (d >= -8.75) {
    p = (d + 7.0) * static_cast<double>(0.05f) + static_cast<double>(0.2f);
  } else {  // also a NaN level
    p = (d + 20.0) * static_cast<double>(0.01f);
  }
  const float position = static_cast<float>(p);
  if (!(position >= 0.0f)) return 0.0f;
  return position > 1.0f ? 1.0f : position;
}

void ui_animation_scaler_db::OnControlValueChanged(generic_control* control) {
  if (control == &db_) kit::Publish(position_, PositionOfDb(db_.GetValue()));
}

// Incrementors -----------------------------------------------------------------------------------

EnumStep StepNeighbours(std::u16string_view list, int current) {
  EnumStep step;
  it_enum_list items(list);
  if (items.IsRange()) {
    const std::int64_t low = items.RangeMinimum();
    const std::int64_t high = items.RangeMaximum();
    // A reversed range ("range 9,1") yields no item when walked: it is an empty list.
    if (high < low) return step;
    step.empty = false;
    step.first = static_cast<int>(low);
    step.last = static_cast<int>(high);
    if (current < low || current > high) {
      step.prev = step.last;
      step.next = step.first;
    } else {
      step.prev = current == low ? step.first : current - 1;
      step.next = current == high ? current : current + 1;
    }
    return step;
  }
  bool found = false;
  bool after_current = false;
  bool have_previous = false;
  int previous = 0;
  for (items.First(); !items.IsDone(); items.Next()) {
    const int value = items.CurrentItem()->value;
    if (step.empty) {
      step.empty = false;
      step.first = value;
    }
    if (value == current) {
      if (!found) step.prev = have_previous ? previous : step.first;
      found = true;
      step.next = current;  // itself, unless an item follows
      after_current = true;
    } else if (after_current) {
      step.next = value;
      after_current = false;
    }
    step.last = value;
    previous = value;
    have_previous = true;
  }
  if (!step.empty && !found) {
    step.prev = step.last;
    step.next = step.first;
  }
  return step;
}

ui_incrementor::ui_incrementor(Module_Info* type) : GuiModule(type) {
  BindPin(kValue, value_);
  BindPin(kIncrement, increment_);
  BindPin(kDecrement, decrement_);
  BindPin(kWrap, wrap_);
}

void ui_incrementor::OnControlMetaDataChanged(generic_control* control) {
  if (control == &increment_) increment_connecting_ = true;
  if (control == &decrement_) decrement_connecting_ = true;
}

void ui_incrementor::OnControlValueChanged(generic_control* control) {
  if (control == &increment_) {
    if (std::exchange(increment_connecting_, false)) return;
    if (!increment_.GetValue()) gui_scaler_modules_cpp::Step(value_, wrap_.GetValue(), +1);
  } else if (control == &decrement_) {
    if (std::exchange(decrement_connecting_, false)) return;
    if (!decrement_.GetValue()) gui_scaler_modules_cpp::Step(value_, wrap_.GetValue(), -1);
  }
}

ui_incrementor2::ui_incrementor2(Module_Info* type) : GuiModule(type) {
  BindPin(kValue, value_);
  BindPin(kIncrement, increment_);
  BindPin(kDecrement, decrement_);
  BindPin(kWrap, wrap_);
}

void ui_incrementor2::OnFeatureChanged(generic_feature* feature) {
  if (feature == &increment_ && !increment_.GetValue())
    gui_scaler_modules_cpp::Step(value_, wrap_.GetValue(), +1);
  if (feature == &decrement_ && !decrement_.GetValue())
    gui_scaler_modules_cpp::Step(value_, wrap_.GetValue(), -1);
  CUG::OnFeatureChanged(feature);
}

// Registrations ----------------------------------------------------------------------------------

namespace gui_scaler_modules_cpp {
namespace {

constexpr PinDescriptionEntry kFloatScalerPins[] = {
    {u"Value Out", DR_OUT, DT_FLOAT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Multiply by", DR_OUT, DT_FLOAT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Add", DR_OUT, DT_FLOAT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Value In", DR_IN, DT_FLOAT, nullptr, nullptr, kit::kGuiPin, nullptr},
};
constexpr PinDescriptionEntry kAnimationScalePins[] = {
    {u"Animation Position", DR_OUT, DT_FLOAT, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Db", DR_IN, DT_FLOAT, nullptr, nullptr, kit::kGuiPin, nullptr},
};
constexpr PinDescriptionEntry kIncrementPins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Increment", DR_IN, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Decrement", DR_IN, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Wrap", DR_OUT, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
};
constexpr PinDescriptionEntry kIncrement2Pins[] = {
    {u"Value", DR_IN, DT_ENUM, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Increment", DR_OUT, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Decrement", DR_OUT, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Wrap", DR_OUT, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
};

}  // namespace
}  // namespace gui_scaler_modules_cpp

const kit::GuiModuleType ui_float_scaler::kType{
    .id = "UiFloatScaler",
    .class_name = "ui_float_scaler",
    .name_string_id = 145,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_scaler_modules_cpp::kFloatScalerPins,
};
const kit::GuiModuleType ui_animation_scaler_db::kType{
    .id = "UiAnimationScaleDb",
    .class_name = "ui_animation_scaler_db",
    .name_string_id = 147,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_scaler_modules_cpp::kAnimationScalePins,
};
const kit::GuiModuleType ui_incrementor::kType{
    .id = "Increment",
    .class_name = "ui_incrementor",
    .name_string_id = 32837,
    .group_string_id = kit::kSpecialGroup,
    .pins = gui_scaler_modules_cpp::kIncrementPins,
};
const kit::GuiModuleType ui_incrementor2::kType{
    .id = "Increment2",
    .class_name = "ui_incrementor2",
    .name_string_id = 191,
    .group_string_id = kit::kGuiControlsGroup,
    .pins = gui_scaler_modules_cpp::kIncrement2Pins,
};
