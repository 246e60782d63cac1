// The contracts every GUI pin, pin owner and pin listener share: IGuiPin (untyped access as text
// or raw bytes), GuiPin (the update delegates of a pin), the delegates themselves, HasGuiPins (a
// table from pin id to pin, with ownership) and IPluginGui (parameter-field changes from the patch
// memory).
//
// Raw bytes: int and float 4 bytes, double 8, bool 1 (0 or 1), text its UTF-16 code units without
// a terminator, blob its bytes. GetValueRaw hands out a malloc'ed copy that the caller frees with
// free(), also for a value of 0 bytes (the pointer is then still a valid allocation).
//
// GUI thread only; nothing here is locked. A delegate called by a pin may delete that pin (or its
// owner): the pin stops walking its delegates at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "values/life_guard.h"

class HasGuiPins;

class IGuiPinUpdateDelegate {
 public:
  // Destroys the delegate.
  virtual void Release() { delete this; }
  // The pin's value changed; index is 0 for single-value pins, the voice for array pins.
  virtual void OnPinUpdate(int index) = 0;
  // The pin lost a connection; true stops the pin from asking the delegates after this one.
  virtual bool OnPinDisconnected() { return false; }
  virtual ~IGuiPinUpdateDelegate() = default;
};

class IGuiPin {
 public:
  virtual ~IGuiPin() = default;
  virtual void SetValueFromText(const std::u16string& text) = 0;
  // `index` is the voice of array pins; single-value pins ignore it. Null data or a size of 0 or
  // less reads as no bytes; fewer bytes than the type's width are zero-extended.
  virtual void SetValueRaw(const void* data, int size, int index) = 0;
  // Stores a malloc'ed copy of the value's bytes (never null) and its byte count.
  virtual void GetValueRaw(void** data, int* size, int index) = 0;
  virtual void Attach(HasGuiPins* owner, int pin_id, IGuiPinUpdateDelegate* delegate) = 0;
  virtual int GetDatatype() = 0;
  virtual int GetDirection() = 0;
};

class GuiPin : public IGuiPin {
 public:
  GuiPin() = default;
  GuiPin(const GuiPin&) = delete;
  GuiPin& operator=(const GuiPin&) = delete;
  // Releases the delegates, first to last.
  ~GuiPin() override;

  // Registers the pin (not owned) under `pin_id` and adds `delegate` when it is not null.
  void Attach(HasGuiPins* owner, int pin_id, IGuiPinUpdateDelegate* delegate) override;
  // Takes ownership; no test for duplicates. A null delegate is ignored.
  virtual void AddUpdateDelegate(IGuiPinUpdateDelegate* delegate);
  // OnPinUpdate(0) on every delegate, in the order they were added.
  virtual void NotifyUpdate();
  // OnPinDisconnected on the delegates in order, stopping after the first that answers true.
  virtual void NotifyDisconnected();

  int DelegateCount() const { return static_cast<int>(delegates_.size()); }

 protected:
  // OnPinUpdate(index) on every delegate; answers false when the pin was destroyed meanwhile.
  bool NotifyUpdateIndex(int index);
  // Ends with the pin, so a subclass can learn that a delegate destroyed it.
  LifeTracker& PinLife() { return life_; }

 private:
  struct Releaser {
    void operator()(IGuiPinUpdateDelegate* delegate) const { delegate->Release(); }
  };
  std::vector<std::unique_ptr<IGuiPinUpdateDelegate, Releaser>> delegates_;
  LifeTracker life_;
};

// Calls a callable without arguments (typically a member of the pin's owner); the index is dropped.
class GuiPinUpdateDelegate_A : public IGuiPinUpdateDelegate {
 public:
  explicit GuiPinUpdateDelegate_A(std::function<void()> call) : call_(std::move(call)) {}
  template <typename Object>
  GuiPinUpdateDelegate_A(Object* object, void (Object::*member)())
      : call_([object, member] { (object->*member)(); }) {}
  void OnPinUpdate(int) override {
    if (call_) call_();
  }

 private:
  std::function<void()> call_;
};

// Calls a callable with two stored integers (a parameter handle and a field id).
class GuiPinUpdateDelegate_B : public IGuiPinUpdateDelegate {
 public:
  GuiPinUpdateDelegate_B(std::function<void(int, int)> call, int first, int second)
      : call_(std::move(call)), first_(first), second_(second) {}
  void OnPinUpdate(int) override {
    if (call_) call_(first_, second_);
  }

 private:
  std::function<void(int, int)> call_;
  int first_;
  int second_;
};

// Tells the owner's OnGuiPinUpdate(pin id, index).
class GuiPinUpdateDelegate_C : public IGuiPinUpdateDelegate {
 public:
  GuiPinUpdateDelegate_C(HasGuiPins* owner, int pin_id) : owner_(owner), pin_id_(pin_id) {}
  void OnPinUpdate(int index) override;

 private:
  HasGuiPins* owner_;
  int pin_id_;
};

// As _B, also passing the index (the voice of a polyphonic field).
class GuiPinUpdateDelegate_D : public IGuiPinUpdateDelegate {
 public:
  GuiPinUpdateDelegate_D(std::function<void(int, int, int)> call, int first, int second)
      : call_(std::move(call)), first_(first), second_(second) {}
  void OnPinUpdate(int index) override {
    if (call_) call_(first_, second_, index);
  }

 private:
  std::function<void(int, int, int)> call_;
  int first_;
  int second_;
};

// Calls a callable (typically a member of the object that installed it) when its pin loses a
// connection and answers what it answers; value updates are ignored.
class GuiPinDisconnectDelegate : public IGuiPinUpdateDelegate {
 public:
  explicit GuiPinDisconnectDelegate(std::function<bool()> call) : call_(std::move(call)) {}
  template <typename Object>
  GuiPinDisconnectDelegate(Object* object, bool (Object::*member)())
      : call_([object, member] { return (object->*member)(); }) {}
  void OnPinUpdate(int) override {}
  bool OnPinDisconnected() override { return call_ ? call_() : false; }

 private:
  std::function<bool()> call_;
};

// The pin table of an object that owns GUI pins, ordered by ascending id.
class HasGuiPins {
 public:
  HasGuiPins() = default;
  HasGuiPins(const HasGuiPins&) = delete;
  HasGuiPins& operator=(const HasGuiPins&) = delete;
  // Deletes the owned pins (as DeleteOwnedPins).
  virtual ~HasGuiPins();
  // A pin of this object changed; the base does nothing.
  virtual void OnGuiPinUpdate(int pin_id, int index) {}
  virtual void ReservedPinHook(int) {}

  // The pin registered under `pin_id`, or null.
  GuiPin* FindPin(int pin_id) const;
  // Enters the pin and answers true. An id already present, or a null pin, changes nothing and
  // answers false: the caller still holds (and, when it meant to hand it over, still owns) it.
  bool RegisterPin(int pin_id, GuiPin* pin, bool owned);
  // Deletes the owned pins in ascending id order, then removes every entry.
  void DeleteOwnedPins();
  // The number of pin slots: the largest registered id + 1 (0 when none).
  int GetPinCount() const;

 private:
  struct Entry {
    GuiPin* pin;
    bool owned;
  };
  std::map<int, Entry> pins_;
};

// How the patch memory tells a panel-side client that one field of a parameter changed.
class IPluginGui {
 public:
  virtual ~IPluginGui() = default;
  virtual int OnParameterUpdate(int handle, int field, int voice, const void* data, int size) = 0;
};
