/*
 * Carries a value between GUI pins and a parameter, converting its type on the way, in heap
 * objects that delete themselves. News from an observed value enters at OnControlValueChanged and
 * is written to the adapter's own value; a change of that value goes out through OnFeatureChanged.
 * Busy scopes nest around both, and deletion waits for the outermost to end.
 */
#include "values/gui_adapters.h"

namespace gui_adapters_cpp {
namespace {

// An int going to a short keeps its low 16 bits, so 70000 arrives as 4464.
template <typename To, typename From>
To Convert(const From& value) {
  return static_cast<To>(value);
}

}  // namespace
}  // namespace gui_adapters_cpp

template <typename T, typename M>
void gui_adapter_value<T, M>::Unsubscribe(generic_control* control) {
  // The base call comes first, so HasSubscribers below no longer counts the leaving control.
  variable_addin<T, M>::Unsubscribe(control);
  if (this->HasSubscribers()) return;
  if (depth_ > 0) {
    orphaned_ = true;  // goes when the walk under way has ended
  } else {
    delete this;
  }
}

template <typename T, typename M>
void gui_adapter_value<T, M>::SetValue(const T& value, generic_control* sender) {
  // When the last observer leaves during this call, Unsubscribe only sets orphaned_; depth_ then
  // falls from 1 to 0 and ~Busy deletes the adapter.
  Busy busy(*this);
  variable_addin<T, M>::SetValue(value, sender);
}

template <typename T, typename M>
void gui_adapter_value<T, M>::SetValueAndNotifyAll(const T& value) {
  Busy busy(*this);
  variable_addin<T, M>::SetValueAndNotifyAll(value);
}

template <typename T, typename M>
void gui_adapter_value<T, M>::EndLinking() {
  if (this->HasSubscribers()) return;
  if (depth_ > 0) {
    orphaned_ = true;
  } else {
    delete this;
  }
}

template <typename T, typename M>
void in_gui_converter<T, M>::OnControlValueChanged(generic_control*) {
  // The nested SetValue takes depth_ from 1 to 2 and back to 1, so it cannot delete the adapter
  // before this scope ends.
  typename in_gui_converter::Busy busy(*this);
  this->SetValue(gui_adapters_cpp::Convert<gui_side_t<T>>(member_.GetValue()), &member_);
}

template <typename T, typename M>
void in_gui_converter<T, M>::OnFeatureChanged(generic_feature*) {
  typename in_gui_converter::Busy busy(*this);
  member_.SetValue(gui_adapters_cpp::Convert<T>(this->GetValue()));
}

template <typename T, typename M>
in_gui_splitter<T, M>::~in_gui_splitter() {
  outputs_.clear();  // each output leaves its pin
}

template <typename T, typename M>
bool in_gui_splitter<T, M>::AddOutput(generic_feature* gui_pin) {
  typename in_gui_splitter::Busy busy(*this);
  // Stored before connecting, so the output is already in outputs_ if joining changes the
  // splitter. It stays there when ConnectTo answers false.
  outputs_.push_back(std::make_unique<Output>(this));
  return outputs_.back()->ConnectTo(gui_pin);
}

template <typename T, typename M>
void in_gui_splitter<T, M>::OnControlValueChanged(generic_control* control) {
  typename in_gui_splitter::Busy busy(*this);
  auto* output = static_cast<Output*>(control);
  this->SetValue(gui_adapters_cpp::Convert<T>(output->GetValue()), output);
}

template <typename T, typename M>
void in_gui_splitter<T, M>::OnFeatureChanged(generic_feature*) {
  typename in_gui_splitter::Busy busy(*this);
  // Converted once into a local, so the outputs all get the same value even if an observer changes
  // the splitter during the loop.
  const gui_side_t<T> value = gui_adapters_cpp::Convert<gui_side_t<T>>(this->GetValue());
  // By index: an output pin's observers may join more outputs meanwhile.
  for (std::size_t i = 0; i < outputs_.size(); ++i) outputs_[i]->SetValue(value);
}

// The member definitions are in this .cpp, so a new type pair needs a line here and its extern
// twin in the header.
template class gui_adapter_value<int, MetaData_none>;
template class gui_adapter_value<bool, MetaData_none>;
template class gui_adapter_value<float, MetaData_none>;
template class gui_adapter_value<std::u16string, MetaData_none>;
template class gui_adapter_value<short, MetaData_enum>;
template class gui_adapter_value<float, MetaData_ranged<float>>;
template class gui_adapter_value<std::u16string, MetaData_filename>;
template class in_gui_converter<short, MetaData_enum>;
template class in_gui_converter<std::u16string, MetaData_filename>;
template class in_gui_converter<bool, MetaData_none>;
template class in_gui_converter<float, MetaData_ranged<float>>;
template class in_gui_converter<int, MetaData_none>;
template class in_gui_splitter<short, MetaData_enum>;
template class in_gui_splitter<std::u16string, MetaData_filename>;
template class in_gui_splitter<bool, MetaData_none>;
template class in_gui_splitter<float, MetaData_ranged<float>>;
template class in_gui_splitter<int, MetaData_none>;
