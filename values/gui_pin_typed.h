// Single-value GUI pins. GuiPinOut<T> owns a typed value and tells its observers; GuiPinIn<T>
// observes one value (another object's output pin, an adapter standing for a patch parameter, or
// a default value made from a text). A connection between two pins is nothing but an observation.
//
// Value types: int (also used for enum plugs), std::u16string, double, bool, float, MpBlob.
//
// Who is told what, for an output pin O observed by input pins I1 and I2:
// - O.SetValue(v, no sender): O's delegates, then I1 and I2 (each tells its own delegates).
// - I1 = v: O's delegates, then I2; I1 is the sender and is not told.
// - O.SetValueRaw: I1 and I2 only; O's own delegates are not, so a value that came from the
//   parameter side does not travel back to it.
// - I1.SetValueRaw: O.SetValue(v, no sender): O's delegates, I1 and I2.
// - A set that reaches O while O is still inside one of its own sets is ignored (no echo loops).
//
// GUI thread only. Text and blob values allocate.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "engine/interface_object.h"
#include "engine/shared_values.h"
#include "values/control.h"
#include "values/gui_pin.h"
#include "values/value_from_text.h"
#include "values/variable.h"

// The raw byte form of a pin value type.
template <typename T>
struct GuiPinRaw;

namespace gui_pin_detail {

// A malloc'ed copy of `size` bytes; never null, also for 0 bytes.
inline void* CopyBytes(const void* bytes, int size) {
  void* copy = std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1);
  if (copy == nullptr) return nullptr;
  if (size > 0 && bytes != nullptr) std::memcpy(copy, bytes, static_cast<std::size_t>(size));
  return copy;
}

// Fixed-width values: fewer bytes than the width are zero-extended, extra bytes are ignored.
template <typename T>
T DecodeFixed(const void* data, int size) {
  T value{};
  unsigned char bytes[sizeof(T)] = {};
  if (data != nullptr && size > 0) {
    std::memcpy(bytes, data, size < static_cast<int>(sizeof(T)) ? size : sizeof(T));
  }
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

}  // namespace gui_pin_detail

template <typename T>
requires std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, double>
struct GuiPinRaw<T> {
  static constexpr int kDatatype = std::is_same_v<T, int>     ? DT_INT
                                   : std::is_same_v<T, float> ? DT_FLOAT
                                                              : DT_DOUBLE;
  static T Decode(const void* data, int size) { return gui_pin_detail::DecodeFixed<T>(data, size); }
  static void Encode(const T& value, void** data, int* size) {
    *data = gui_pin_detail::CopyBytes(&value, sizeof(T));
    *size = sizeof(T);
  }
};

template <>
struct GuiPinRaw<bool> {
  static constexpr int kDatatype = DT_BOOL;
  // Any byte other than 0 reads as true.
  static bool Decode(const void* data, int size) {
    return data != nullptr && size > 0 && *static_cast<const unsigned char*>(data) != 0;
  }
  static void Encode(const bool& value, void** data, int* size) {
    const unsigned char byte = value ? 1 : 0;
    *data = gui_pin_detail::CopyBytes(&byte, 1);
    *size = 1;
  }
};

template <>
struct GuiPinRaw<std::u16string> {
  static constexpr int kDatatype = DT_TEXT;
  // size / 2 code units; an odd last byte is dropped; 0 or less gives the empty text.
  static std::u16string Decode(const void* data, int size) {
    std::u16string text;
    if (data == nullptr || size < 2) return text;
    text.resize(static_cast<std::size_t>(size) / 2);
    std::memcpy(text.data(), data, text.size() * 2);
    return text;
  }
  static void Encode(const std::u16string& value, void** data, int* size) {
    const int bytes = static_cast<int>(value.size() * 2);
    *data = gui_pin_detail::CopyBytes(value.data(), bytes);
    *size = bytes;
  }
};

template <>
struct GuiPinRaw<MpBlob> {
  static constexpr int kDatatype = DT_BLOB;
  static MpBlob Decode(const void* data, int size) {
    MpBlob blob;
    if (data == nullptr || size < 0) size = 0;
    blob.SetValueRaw(size, data);
    return blob;
  }
  static void Encode(const MpBlob& value, void** data, int* size) {
    *data = gui_pin_detail::CopyBytes(value.GetData(), value.GetSize());
    *size = value.GetSize();
  }
};

template <typename T>
class GuiPinOut : public variable<T, MetaData_none>, public GuiPin {
 public:
  GuiPinOut() = default;

  // Removes the observer, then tells this pin's delegates of the lost connection.
  void Unsubscribe(generic_control* control) override {
    variable<T, MetaData_none>::Unsubscribe(control);
    NotifyDisconnected();
  }
  void OnChanged() override { NotifyUpdate(); }

  void SetValue(const T& value, generic_control* sender) override {
    if (busy_) return;
    if (this->value_ == value) return;
    LifeTracker::Guard guard(this->Life());
    busy_ = true;
    this->value_ = value;
    OnChanged();
    if (guard.Alive()) this->NotifySubscribers(sender);
    if (guard.Alive()) busy_ = false;
  }
  void SetValueAndNotifyAll(const T& value) override {
    if (busy_) return;
    if (this->value_ == value) return;
    LifeTracker::Guard guard(this->Life());
    busy_ = true;
    this->value_ = value;
    this->NotifySubscribers(nullptr);
    if (guard.Alive()) busy_ = false;
  }

  void SetValueFromText(const std::u16string& text) override {
    T value{};
    ValueFromText(text, &value);
    SetValue(value, nullptr);
  }
  void SetValueRaw(const void* data, int size, int) override {
    SetValueAndNotifyAll(GuiPinRaw<T>::Decode(data, size));
  }
  void GetValueRaw(void** data, int* size, int) override {
    if (data == nullptr || size == nullptr) return;
    GuiPinRaw<T>::Encode(this->value_, data, size);
  }
  int GetDatatype() override { return GuiPinRaw<T>::kDatatype; }
  int GetDirection() override { return DR_OUT; }

 private:
  bool busy_ = false;
};

// A value made by an unconnected input pin from a default text. It deletes itself when its last
// observer leaves, so it dies with the pin that made it or when that pin is joined elsewhere.
// Always made with new.
template <typename T>
class gui_default_variable : public variable<T, MetaData_none> {
 public:
  explicit gui_default_variable(const T& initial) : variable<T, MetaData_none>(initial) {}
  void Unsubscribe(generic_control* control) override {
    variable<T, MetaData_none>::Unsubscribe(control);
    if (!this->HasSubscribers()) delete this;
  }
};

template <typename T>
class GuiPinIn : public control_std<T, MetaData_none>, public GuiPin {
 public:
  GuiPinIn() = default;
  using control_std<T, MetaData_none>::operator=;

  // Observes the placeholder again, then tells the delegates.
  void Disconnect() override {
    control_std<T, MetaData_none>::Disconnect();
    NotifyDisconnected();
  }
  void OnValueChanged() override { NotifyUpdate(); }
  void OnMetaDataChanged() override {}

  void SetValueFromText(const std::u16string& text) override {
    T value{};
    ValueFromText(text, &value);
    if (this->IsConnected()) {
      this->GetVariable()->SetValue(value, this);
      // The delegates hear of it whether or not the value changed.
      OnValueChanged();
    } else {
      // The new value deletes itself when this pin leaves it.
      this->ConnectTo(new gui_default_variable<T>(value));
    }
  }
  void SetValueRaw(const void* data, int size, int) override {
    this->GetVariable()->SetValue(GuiPinRaw<T>::Decode(data, size), nullptr);
  }
  void GetValueRaw(void** data, int* size, int) override {
    if (data == nullptr || size == nullptr) return;
    GuiPinRaw<T>::Encode(this->GetValue(), data, size);
  }
  int GetDatatype() override { return GuiPinRaw<T>::kDatatype; }
  int GetDirection() override { return DR_IN; }
};
