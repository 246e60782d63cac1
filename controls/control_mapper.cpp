/*
 * Translates between a bitmap control's position and the text value of an enumeration parameter.
 * SetPosition carries the user's change to the parameter, and OnParameterChanged carries the
 * parameter's change back to the control's image. Both branch the same way on mode_ and
 * item_text_: selector, switch for one item, or step button.
 */
#include "controls/control_mapper.h"

#include <algorithm>
#include <cstdint>

#include "controls/bmp_ctrl.h"
#include "document/generic_parameter.h"
#include "engine/conversions.h"
#include "engine/enum_list.h"

control_mapper_bmc_enum::control_mapper_bmc_enum(generic_parameter* parameter, int mode,
                                                 std::u16string item_text)
    : mode_(mode), item_text_(std::move(item_text)) {
  SetParameter(parameter);
}

control_mapper_bmc_enum::~control_mapper_bmc_enum() { SetParameter(nullptr); }

float control_mapper_bmc_enum::GetPosition() {
  generic_parameter* parameter = GetParameter();
  if (mode_ == kSelector) {
    if (cached_position_ >= 0.0f) return cached_position_;
    if (parameter == nullptr) return 0.0f;
    return EnumValueToNormalized(parameter->GetEnumList(),
                                 StringToInt(parameter->GetValueText(), 10));
  }
  if (!item_text_.empty() && control != nullptr && parameter != nullptr)
    return parameter->GetValueText() == item_text_ ? 1.0f : 0.0f;
  return 0.0f;
}

// Needs a parameter; SetPosition checks for one before it calls. A current value that is not in
// the list steps to the first entry going forward and to the last going back.
bool control_mapper_bmc_enum::StepValue(bool forward, int current, int* out) const {
  const std::u16string list = GetParameter()->GetEnumList();
  it_enum_list it(list);
  if (it.IsRange()) {
    // The entries are minimum, minimum + 1, ... (at most 2^31 of them): the neighbour follows
    // from the bounds.
    if (it.RangeMaximum() < it.RangeMinimum()) return false;
    // The bounds are 64-bit so that first + INT32_MAX cannot overflow. With a range of 2 to 5,
    // forward from 3 gives 4 and from 5 wraps to 2; back from 2 gives 5.
    const std::int64_t first = it.RangeMinimum();
    const std::int64_t last = std::min<std::int64_t>(it.RangeMaximum(), first + INT32_MAX);
    const bool known = current >= first && current <= last;
    if (forward) {
      *out = static_cast<int>(known && current != last ? current + std::int64_t{1} : first);
    } else {
      *out = static_cast<int>(known && current != first ? current - std::int64_t{1} : last);
    }
    return true;
  }
  // A list of items: bounded by its text.
  it.First();
  if (it.IsDone()) return false;
  const int first = it.CurrentItem()->value;
  int previous = 0;
  bool have_previous = false;
  bool found = false;
  int last = first;
  // One walk serves both directions. With 10, 20, 30 and current 20, forward returns 30, the entry
  // after the match, while back returns the remembered 10 at the match itself. Forward from 30 or
  // back from 10 runs off the end and wraps below. If a value is repeated, its first place counts.
  for (; !it.IsDone(); it.Next()) {
    const int value = it.CurrentItem()->value;
    if (found && forward) {
      *out = value;
      return true;
    }
    if (value == current && !found) {
      found = true;
      if (!forward) {
        if (have_previous) {
          *out = previous;
          return true;
        }
      }
    }
    previous = value;
    have_previous = true;
    last = value;
  }
  *out = forward ? first : last;
  return true;
}

void control_mapper_bmc_enum::SetPosition(float position) {
  generic_parameter* parameter = GetParameter();
  if (mode_ == kSelector) {
    // The parameter's change notification arrives while the cache holds the position, so the
    // control shows exactly the position it was given.
    cached_position_ = position;
    if (parameter != nullptr) parameter->SetNormalised(position);
    cached_position_ = -1.0f;
    return;
  }
  if (!item_text_.empty() && control != nullptr) {
    // The image is not moved here: it follows the value text through OnParameterChanged. A release
    // writes nothing.
    if (position > 0.0f && parameter != nullptr) parameter->SetValueFromText(item_text_);
    return;
  }
  if (!item_text_.empty()) return;
  // A step button's image has to be moved here, as OnParameterChanged does nothing for one.
  if (control != nullptr) control->SetAnimationPosition(position);
  // Only a press steps; a release, at 0, has just moved the image and ends here. Written as a
  // negation, the test stops a NaN too.
  if (!(position > 0.0f) || parameter == nullptr) return;
  int next = 0;
  if (StepValue(mode_ == kNext, StringToInt(parameter->GetValueText(), 10), &next))
    parameter->SetValueFromText(IntToText(next));
}

void control_mapper_bmc_enum::SetGrabbed(bool grabbed) {
  if (generic_parameter* parameter = GetParameter()) parameter->SetGrabbed(grabbed);
}

std::u16string control_mapper_bmc_enum::GetHint() {
  generic_parameter* parameter = GetParameter();
  return parameter != nullptr ? parameter->GetHint() : std::u16string();
}

void control_mapper_bmc_enum::OnParameterChanged() {
  if (control == nullptr) return;
  if (mode_ == kSelector) {
    control->SetAnimationPosition(GetPosition());
  } else if (!item_text_.empty()) {
    generic_parameter* parameter = GetParameter();
    control->SetAnimationPosition(
        parameter != nullptr && parameter->GetValueText() == item_text_ ? 1.0f : 0.0f);
  }
}
