// Hooks of the older-SDK control mappers. A pin of an older-SDK module's panel that is bound to a
// patch parameter gets a mapper (made by the panel layer through the patch manager's panel
// binder): the mapper keeps the design pin's value and the parameter's fields in step through GUI
// pins bound to the patch automator's proxies. These are the delegates it installs on those pins:
// the value pins' update hook, the float mapper's range hook, and the value pin's disconnect
// hook, which hands the mapper back for deletion once the proxy it watched has gone.
//
// GUI thread only.
#pragma once

#include <utility>

#include "values/gui_pin.h"

class ISdk2ControlMapper {
 public:
  virtual ~ISdk2ControlMapper() = default;
  // The value pin changed: its value goes into the design value, the design control named as the
  // sender (an enum passes the low 16 bits of its int).
  virtual void OnValuePinUpdate() = 0;
  // A range pin of the float mapper changed: the design value's range takes its minimum from the
  // second pin and its maximum from the third.
  virtual void OnRangePinUpdate() {}
};

// The update hook of a mapper's value pin, or (with `range`) of its range pins.
class Sdk2PinUpdateDelegate final : public IGuiPinUpdateDelegate {
 public:
  explicit Sdk2PinUpdateDelegate(ISdk2ControlMapper& mapper, bool range = false)
      : mapper_(mapper), range_(range) {}
  void OnPinUpdate(int) override {
    if (range_) {
      mapper_.OnRangePinUpdate();
    } else {
      mapper_.OnValuePinUpdate();
    }
  }

 private:
  ISdk2ControlMapper& mapper_;
  bool range_;
};

// The disconnect hook of a mapper's value pin: hands the mapper (when there still is one) to
// `release` once and answers true, so no later delegate of the pin is asked. The hook runs while
// the value the pin watched is telling its observers that it goes, so `release` must not delete
// the mapper there and then (its other pins may still leave that value): the binder deletes it
// once that walk has ended.
template <typename Release>
GuiPinDisconnectDelegate* MakeMapperDisconnectDelegate(ISdk2ControlMapper* mapper,
                                                       Release release) {
  return new GuiPinDisconnectDelegate([mapper, release]() mutable {
    if (ISdk2ControlMapper* held = std::exchange(mapper, nullptr)) release(held);
    return true;
  });
}
