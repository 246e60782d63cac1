// Array pins: one value per voice (element v is voice v, 0..127) for polyphonic GUI plugs and
// patch-parameter fields. The output side owns the elements (StoragePolicyOutput), the input side
// observes one output array pin (StoragePolicyInput); GuiArrayPin joins either with GuiPin.
//
// Who is told what, for an output array pin O observed by input array pins I1 and I2:
// - O.SetValueRaw(v, voice): when the element changed, I1's and I2's delegates hear
//   OnPinUpdate(voice); O's own delegates are not told, so a value from the parameter side does
//   not travel back to it.
// - I1.SetValueRaw(v, voice): as above (I1 included), then O's own delegates hear
//   OnPinUpdate(voice) whether or not the element changed.
// - Connecting an input array pin tells its delegates OnPinUpdate(0..127) in ascending order.
// Array pins take no text. A voice outside 0..127 is ignored (reads give the type's default);
// an unconnected input array pin ignores writes and reads as the type's default.
//
// The pin factory (GetGuiPinFactory) makes single or array pins of a PinDatatype code.
//
// GUI thread only. Element changes do not allocate for numbers and bools.
#pragma once

#include <string>

#include "engine/interface_object.h"
#include "engine/shared_values.h"
#include "values/feature.h"
#include "values/gui_pin.h"

inline constexpr int kGuiArrayVoices = 128;

template <typename T, int N>
class StoragePolicyOutput : public generic_feature {
 public:
  StoragePolicyOutput();
  ~StoragePolicyOutput() override;
  void NotifySubscribers(generic_control*) override {}
  void OnChanged() override {}
  // The owning pin tells its own delegates.
  virtual void OnElementChanged(int index) = 0;

  // Stores a differing value and tells the delegates of every observing input array pin, in the
  // order they joined. An index outside 0..N-1 is ignored.
  void SetElement(int index, const T& value);
  // The element, or the type's default for an index outside 0..N-1.
  const T& GetElement(int index) const;

 private:
  T elements_[N];
};

template <typename T, int N>
class StoragePolicyInput : public generic_control {
 public:
  ~StoragePolicyInput() override;
  // Leaves what it observed before, then observes `feature` (null connects nothing and answers
  // false); the storage is taken only when it is an output array of the same T. Tells the pin's
  // delegates every index 0..N-1 ascending and answers true.
  bool ConnectTo(generic_feature* feature) override;
  // Forgets the observed feature; nobody is told.
  void Disconnect() override;
  generic_feature* GetFeature() override { return storage_; }
  bool IsConnected() override { return storage_ != nullptr; }
  // The owning pin tells its delegates.
  virtual void NotifyElementUpdate(int index) = 0;

 protected:
  StoragePolicyOutput<T, N>* Storage() const { return storage_; }

 private:
  generic_feature* observed_ = nullptr;
  StoragePolicyOutput<T, N>* storage_ = nullptr;
};

template <typename T, template <typename, int> class P, int N>
class GuiArrayPin;

// The output array pin.
template <typename T, int N>
class GuiArrayPin<T, StoragePolicyOutput, N> : public GuiPin, public StoragePolicyOutput<T, N> {
 public:
  void OnElementChanged(int index) override { NotifyUpdateIndex(index); }
  void SetValueFromText(const std::u16string&) override {}
  void SetValueRaw(const void* data, int size, int index) override;
  void GetValueRaw(void** data, int* size, int index) override;
  int GetDatatype() override;
  int GetDirection() override { return DR_OUT; }
};

// The input array pin.
template <typename T, int N>
class GuiArrayPin<T, StoragePolicyInput, N> : public GuiPin, public StoragePolicyInput<T, N> {
 public:
  void NotifyElementUpdate(int index) override { NotifyUpdateIndex(index); }
  void SetValueFromText(const std::u16string&) override {}
  void SetValueRaw(const void* data, int size, int index) override;
  void GetValueRaw(void** data, int* size, int index) override;
  int GetDatatype() override;
  int GetDirection() override { return DR_IN; }
};

// Makes pins of one value type.
class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  // A new pin the caller owns: an array pin when `is_array`, an output pin for direction 1
  // (DR_OUT), an input pin for any other direction.
  virtual IGuiPin* Create(int direction, bool is_array) = 0;
};

template <typename T>
class ClassFactoryImp final : public ClassFactory {
 public:
  IGuiPin* Create(int direction, bool is_array) override;
};

// The factory of a PinDatatype code: enum and int make int pins, text, double, bool, float and
// blob their own; MIDI, audio and every other code answer null.
ClassFactory* GetGuiPinFactory(int datatype);

#define WV_GUI_ARRAY_TYPES(X) \
  X(int)                      \
  X(std::u16string)           \
  X(double)                   \
  X(bool)                     \
  X(float)                    \
  X(MpBlob)
#define WV_GUI_ARRAY_EXTERN(T)                                                \
  extern template class StoragePolicyOutput<T, kGuiArrayVoices>;              \
  extern template class StoragePolicyInput<T, kGuiArrayVoices>;               \
  extern template class GuiArrayPin<T, StoragePolicyOutput, kGuiArrayVoices>; \
  extern template class GuiArrayPin<T, StoragePolicyInput, kGuiArrayVoices>;  \
  extern template class ClassFactoryImp<T>;
WV_GUI_ARRAY_TYPES(WV_GUI_ARRAY_EXTERN)
#undef WV_GUI_ARRAY_EXTERN
