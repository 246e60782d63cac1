// Hooks of the older-SDK control mappers. A pin of an older-SDK module's panel that is bound to a
// patch parameter gets a mapper (made by the panel layer through the patch manager's panel
// binder): the mapper keeps the design pin's value and the parameter's fields in step through GUI
// pins bound to the patch automator's proxies. These are the delegates it installs on those pins:
// the value pins' update hook, the float mapper's range hook, and the value pin's disconnect
// hook, which deletes the mapper once the proxy it watched has gone.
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

// The disconnect hook of a mapper's value pin: deletes the mapper (when there still is one) and
// answers true, so no later delegate of the pin is asked. Deleting the mapper may release this
// delegate with the pin it sits on: nothing of it is touched afterwards.
inline GuiPinDisconnectDelegate* MakeMapperDisconnectDelegate(ISdk2ControlMapper* mapper) {
  return new GuiPinDisconnectDelegate([mapper]() mutable {
    delete std::exchange(mapper, nullptr);
    return true;
  });
}
