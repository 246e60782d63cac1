// "Voltage To List": selects an item of a list by a voltage. The range 0 to 10 V is divided
// evenly among the items of the list "List Out" is wired to, and "List Out" takes the value of
// the item the voltage points at: position floor((count - 1) x v + 0.5), as a float. A band of
// hysteresis around the current item (its n-th of the range plus a third of that each side)
// keeps the choice from flickering: the voltage is only looked at again outside it.
//
// - The list: "List Out" declares none of its own; the items are those its design pin reports
//   (the list of what it is wired to). It is read while the run-time graph is built, through the
//   design object (IModuleDesignObject::GetPinEnumList), never on the audio thread; voice copies
//   share the master's items. A "range MIN,MAX" list is selected in closed form (value = MIN +
//   index) and never expanded, however long.
// - The position is limited in floating point before it becomes an index: minus infinity and
//   positions before the list give the first item, plus infinity and positions beyond it the
//   last. A NaN sample selects nothing ("List Out" keeps its value); so does an empty list.
// - Each change of "List Out" is sent at the sample that caused it. The first selection is
//   always sent; a selection landing on the current value sends nothing and leaves the band.
// - A static input is selected once and the module sleeps; a streaming one is scanned.
//
// Audio thread once open, except the list (set-up); never allocates on the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/module_kit.h"

// The items of an enum list as values, in list order.
struct VoltageToListItems {
  // Reads an enum-list text: a range keeps its minimum and count, a list its values.
  static VoltageToListItems FromList(std::u16string_view list);
  std::int16_t ValueAt(std::int64_t index) const noexcept {
    return range ? static_cast<std::int16_t>(minimum + index)
                 : values[static_cast<std::size_t>(index)];
  }

  bool range = false;
  std::int64_t minimum = 0;
  std::int64_t count = 0;
  std::vector<std::int16_t> values;  // a list's values; empty for a range
};

class ug_voltage_to_enum : public kit::Module<ug_voltage_to_enum> {
 public:
  enum PinId { kSignalIn = 0, kListOut = 1 };
  static const kit::ModuleType kType;

  ug_voltage_to_enum();
  void ListInterface(kit::PinList& pins) override;
  // Reads the list from the design object (a voice copy takes its master's). Set-up.
  void OnPlugsCreated() override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // The item at voltage x (1.0 = 10 V), sent at `time` when it differs from "List Out".
  void Select(SampleTime time, float x) noexcept;
  // The band around position p outside which the voltage is looked at again.
  void SetBounds(float position) noexcept;
  void Scan(int buffer_offset, int sample_count);

  // For tests.
  const VoltageToListItems* Items() const { return items_.get(); }
  std::int16_t ListOut() const { return list_out_; }
  float LowerBound() const { return lower_bound_; }
  float UpperBound() const { return upper_bound_; }

 private:
  std::shared_ptr<const VoltageToListItems> items_;
  float item_count_ = 0.0f;
  float lower_bound_ = 1e8f;
  float upper_bound_ = 1e8f;
  std::int16_t list_out_ = 0;
  float* input_ = nullptr;
  std::vector<float> zeros_;  // what an input without a signal reads
};
