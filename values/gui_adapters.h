// Value adapters between GUI pins (plain values, MetaData_none) and a parameter's typed value
// (which carries a range, an enum list or a file extension), made when a panel's GUI pins are
// linked to parameter-bound plugs.
//
// in_gui_converter<T,M>: a plain value that GUI input pins observe, kept equal both ways to the
// parameter's value (variable_base<T,M>) through its member observer (GetControl).
// in_gui_splitter<T,M>: a value of the parameter's kind that the parameter-side observer watches,
// joined to each GUI output pin by an owned observer (AddOutput); a change on any side reaches
// all the others.
//
// The instances: <short,MetaData_enum>, <std::u16string,MetaData_filename>, <bool,MetaData_none>,
// <float,MetaData_ranged<float>>, <int,MetaData_none>. Enum adapters present int to the GUI side
// (GUI pins of enum plugs are int pins) and the 16-bit value to the parameter side.
//
// Lifetime: nobody owns an adapter. It deletes itself when the last observer of its own value
// leaves; when that happens while the adapter is itself telling observers, it goes once that walk
// has ended. EndLinking deletes an adapter that gained no observer at all. Metadata never travels
// through an adapter.
//
// GUI thread only. Always made with new.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/enum_list.h"
#include "values/control.h"
#include "values/metadata_ranged.h"
#include "values/variable.h"

// The value type GUI pins use for a parameter value type.
template <typename T>
using gui_side_t = std::conditional_t<std::is_same_v<T, short>, int, T>;

// A value that deletes itself when its last observer leaves, outside its own notification walks.
template <typename T, typename M>
class gui_adapter_value : public variable_addin<T, M>, public has_features {
 public:
  gui_adapter_value() : variable_addin<T, M>(this) {}
  void Unsubscribe(generic_control* control) override;
  void SetValue(const T& value, generic_control* sender) override;
  void SetValueAndNotifyAll(const T& value) override;
  // Called by whoever made the adapter once its linking is done: an adapter that has no observer
  // then would never be told to go, so it goes now.
  void EndLinking();
  bool GetFeatureInfo(int, FeatureInfo*) override { return false; }
  void OnControlMetaDataChanged(generic_control*) override {}

 protected:
  // Keeps the adapter alive while it tells its observers or writes to the other side.
  class Busy {
   public:
    explicit Busy(gui_adapter_value& value) : value_(value) { ++value_.depth_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy() {
      if (--value_.depth_ == 0 && value_.orphaned_ && !value_.HasSubscribers()) delete &value_;
    }

   private:
    gui_adapter_value& value_;
  };

 private:
  int depth_ = 0;
  bool orphaned_ = false;
};

class in_gui_converter_base {
 public:
  virtual ~in_gui_converter_base() = default;
  // The observer to connect to the parameter's value.
  virtual generic_control* GetControl() = 0;
};

template <typename T, typename M>
class in_gui_converter final : public gui_adapter_value<gui_side_t<T>, MetaData_none>,
                               public in_gui_converter_base {
 public:
  in_gui_converter() : member_(this) {}
  generic_control* GetControl() override { return &member_; }
  // The parameter's value changed: the GUI pins hear it.
  void OnControlValueChanged(generic_control* control) override;
  // A GUI pin wrote: the parameter takes it.
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  control_addin<T, M> member_;
};

class in_gui_splitter_base {
 public:
  virtual ~in_gui_splitter_base() = default;
  // Joins one more GUI output pin (the new observer copies the pin's value into the splitter)
  // and answers whether the pin was of the right type; a pin of another type stays unconnected.
  virtual bool AddOutput(generic_feature* gui_pin) = 0;
};

template <typename T, typename M>
class in_gui_splitter final : public gui_adapter_value<T, M>, public in_gui_splitter_base {
 public:
  ~in_gui_splitter() override;
  bool AddOutput(generic_feature* gui_pin) override;
  // A GUI output pin changed: the splitter takes its value.
  void OnControlValueChanged(generic_control* control) override;
  // The splitter changed: every output pin takes the value.
  void OnFeatureChanged(generic_feature* feature) override;
  int OutputCount() const { return static_cast<int>(outputs_.size()); }

 private:
  using Output = control_addin<gui_side_t<T>, MetaData_none>;
  std::vector<std::unique_ptr<Output>> outputs_;
};

extern template class gui_adapter_value<int, MetaData_none>;
extern template class gui_adapter_value<bool, MetaData_none>;
extern template class gui_adapter_value<float, MetaData_none>;
extern template class gui_adapter_value<std::u16string, MetaData_none>;
extern template class gui_adapter_value<short, MetaData_enum>;
extern template class gui_adapter_value<float, MetaData_ranged<float>>;
extern template class gui_adapter_value<std::u16string, MetaData_filename>;
extern template class in_gui_converter<short, MetaData_enum>;
extern template class in_gui_converter<std::u16string, MetaData_filename>;
extern template class in_gui_converter<bool, MetaData_none>;
extern template class in_gui_converter<float, MetaData_ranged<float>>;
extern template class in_gui_converter<int, MetaData_none>;
extern template class in_gui_splitter<short, MetaData_enum>;
extern template class in_gui_splitter<std::u16string, MetaData_filename>;
extern template class in_gui_splitter<bool, MetaData_none>;
extern template class in_gui_splitter<float, MetaData_ranged<float>>;
extern template class in_gui_splitter<int, MetaData_none>;
