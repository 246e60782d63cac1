/*
 * Keeps one value per voice in an output pin and lets input pins read and write it there, without
 * a copy of their own. A raw write is decoded and handed to the output's SetElement; if the
 * element differs, observing inputs get NotifyElementUpdate, which runs their delegates. An
 * input's writes take effect only once ConnectTo has found an output of the same type and size.
 * The factory at the end picks the pin class from datatype, direction and array flag.
 */
#include "values/gui_array_pin.h"

#include "values/gui_pin_typed.h"

namespace gui_array_pin_cpp {
namespace {

bool ValidIndex(int index, int n) { return index >= 0 && index < n; }

template <typename T>
const T& DefaultElement() {
  // Static because GetElement returns a reference, which must stay valid after the call;
  // value-initialised, so numbers are 0 and texts empty.
  static const T value{};
  return value;
}

}  // namespace
}  // namespace gui_array_pin_cpp

template <typename T, int N>
StoragePolicyOutput<T, N>::StoragePolicyOutput() : elements_{} {}

template <typename T, int N>
StoragePolicyOutput<T, N>::~StoragePolicyOutput() = default;

template <typename T, int N>
void StoragePolicyOutput<T, N>::SetElement(int index, const T& value) {
  // Writing 5 over 5 ends here and nobody is told. A float NaN is unequal even to itself, so it is
  // stored and told each time.
  if (!gui_array_pin_cpp::ValidIndex(index, N) || elements_[index] == value) return;
  // Stored before the walk, so a delegate that reads the element back gets the new value.
  elements_[index] = value;
  this->WalkSubscribers(nullptr, [index](generic_control* control) {
    if (auto* input = dynamic_cast<StoragePolicyInput<T, N>*>(control)) {
      input->NotifyElementUpdate(index);
    }
  });
}

template <typename T, int N>
const T& StoragePolicyOutput<T, N>::GetElement(int index) const {
  return gui_array_pin_cpp::ValidIndex(index, N) ? elements_[index]
                                                 : gui_array_pin_cpp::DefaultElement<T>();
}

template <typename T, int N>
StoragePolicyInput<T, N>::~StoragePolicyInput() {
  if (observed_ != nullptr) observed_->Unsubscribe(this);
}

template <typename T, int N>
bool StoragePolicyInput<T, N>::ConnectTo(generic_feature* feature) {
  if (observed_ != nullptr && observed_ != feature) {
    // Both members are cleared before Unsubscribe, because that call can run delegates or delete
    // the old feature; code reached from it then finds this pin unconnected.
    generic_feature* old = observed_;
    observed_ = nullptr;
    storage_ = nullptr;
    old->Unsubscribe(this);
  }
  if (feature == nullptr) return false;
  // Joining the same feature again adds no second subscription, but the indexes are still all told
  // below.
  if (observed_ != feature) feature->Subscribe(this);
  observed_ = feature;
  // Null for a feature of another kind. observed_ still holds that feature, so the destructor can
  // leave it, while IsConnected answers false.
  storage_ = dynamic_cast<StoragePolicyOutput<T, N>*>(feature);
  for (int i = 0; i < N; ++i) NotifyElementUpdate(i);
  return true;
}

template <typename T, int N>
void StoragePolicyInput<T, N>::Disconnect() {
  // Makes no Unsubscribe call, and afterwards the destructor has nothing to leave, so the feature
  // must be dropping this control itself.
  observed_ = nullptr;
  storage_ = nullptr;
}

template <typename T, int N>
void GuiArrayPin<T, StoragePolicyOutput, N>::SetValueRaw(const void* data, int size, int index) {
  // Tested before Decode, which spares a text or blob allocation for a voice that would be
  // ignored.
  if (!gui_array_pin_cpp::ValidIndex(index, N)) return;
  this->SetElement(index, GuiPinRaw<T>::Decode(data, size));
}

template <typename T, int N>
void GuiArrayPin<T, StoragePolicyOutput, N>::GetValueRaw(void** data, int* size, int index) {
  if (data == nullptr || size == nullptr) return;
  GuiPinRaw<T>::Encode(this->GetElement(index), data, size);
}

template <typename T, int N>
int GuiArrayPin<T, StoragePolicyOutput, N>::GetDatatype() {
  return GuiPinRaw<T>::kDatatype;
}

template <typename T, int N>
void GuiArrayPin<T, StoragePolicyInput, N>::SetValueRaw(const void* data, int size, int index) {
  StoragePolicyOutput<T, N>* storage = this->Storage();
  if (storage == nullptr || !gui_array_pin_cpp::ValidIndex(index, N)) return;
  // The output pin's own delegates (the parameter side) hear of it even when nothing changed.
  LifeTracker::Guard guard(this->PinLife());
  storage->SetElement(index, GuiPinRaw<T>::Decode(data, size));
  // A delegate run by SetElement may have destroyed this pin or joined it elsewhere. Alive is
  // asked first, since Storage reads a member of the pin.
  if (guard.Alive() && this->Storage() == storage) storage->OnElementChanged(index);
}

template <typename T, int N>
void GuiArrayPin<T, StoragePolicyInput, N>::GetValueRaw(void** data, int* size, int index) {
  if (data == nullptr || size == nullptr) return;
  StoragePolicyOutput<T, N>* storage = this->Storage();
  GuiPinRaw<T>::Encode(
      storage != nullptr ? storage->GetElement(index) : gui_array_pin_cpp::DefaultElement<T>(),
      data, size);
}

template <typename T, int N>
int GuiArrayPin<T, StoragePolicyInput, N>::GetDatatype() {
  return GuiPinRaw<T>::kDatatype;
}

template <typename T>
IGuiPin* ClassFactoryImp<T>::Create(int direction, bool is_array) {
  if (is_array) {
    if (direction == DR_OUT) return new GuiArrayPin<T, StoragePolicyOutput, kGuiArrayVoices>();
    return new GuiArrayPin<T, StoragePolicyInput, kGuiArrayVoices>();
  }
  if (direction == DR_OUT) return new GuiPinOut<T>();
  return new GuiPinIn<T>();
}

ClassFactory* GetGuiPinFactory(int datatype) {
  // Each factory is a function-local static, built on first request and shared afterwards, so
  // callers must not delete it. Pins made for DT_ENUM are int pins and report DT_INT from
  // GetDatatype.
  switch (datatype) {
    case DT_ENUM: {
      static ClassFactoryImp<int> enum_factory;
      return &enum_factory;
    }
    case DT_TEXT: {
      static ClassFactoryImp<std::u16string> factory;
      return &factory;
    }
    case DT_DOUBLE: {
      static ClassFactoryImp<double> factory;
      return &factory;
    }
    case DT_BOOL: {
      static ClassFactoryImp<bool> factory;
      return &factory;
    }
    case DT_FLOAT: {
      static ClassFactoryImp<float> factory;
      return &factory;
    }
    case DT_INT: {
      static ClassFactoryImp<int> factory;
      return &factory;
    }
    case DT_BLOB: {
      static ClassFactoryImp<MpBlob> factory;
      return &factory;
    }
    default:
      return nullptr;
  }
}

// Emits the code that the header's extern templates refer to. A type added to WV_GUI_ARRAY_TYPES
// is instantiated here, but GetGuiPinFactory needs its own case for it.
#define WV_GUI_ARRAY_INSTANTIATE(T)                                    \
  template class StoragePolicyOutput<T, kGuiArrayVoices>;              \
  template class StoragePolicyInput<T, kGuiArrayVoices>;               \
  template class GuiArrayPin<T, StoragePolicyOutput, kGuiArrayVoices>; \
  template class GuiArrayPin<T, StoragePolicyInput, kGuiArrayVoices>;  \
  template class ClassFactoryImp<T>;
WV_GUI_ARRAY_TYPES(WV_GUI_ARRAY_INSTANTIATE)
#undef WV_GUI_ARRAY_INSTANTIATE
