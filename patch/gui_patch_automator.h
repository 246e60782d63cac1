// The bridge between panel pins and a parameter store (IGuiHost: the patch manager, or a hosted
// plug-in's parameters). It keeps one value proxy per (parameter handle, field) that panel pins
// observe, and keeps proxies and store in step both ways:
// - a panel write into a proxy is written into the parameter's field (SetFieldRaw);
// - a change the store reports (OnParameterUpdate) is pushed into the proxy, whose observers
//   hear it; the binding's busy flag stops that push from being written back.
// A proxy is an output pin made by the field datatype's pin factory: an array of 128 voices for
// a per-voice binding, else a single value. Bindings are only added; the proxies live as long as
// the automator, which disconnects every observer when it goes.
//
// GUI thread only. Binding allocates.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "values/gui_pin.h"

class IGuiHost;
class generic_control;

class GuiPatchAutomator final : public IPluginGui, public HasGuiPins {
 public:
  // Registers itself as a client of `host` (which may be null: nothing then binds).
  explicit GuiPatchAutomator(IGuiHost* host);
  // Leaves the host, then deletes the proxies, the last made first (their observers are told).
  ~GuiPatchAutomator() override;

  // Connects `control` to the proxy of (handle, field), making the proxy first when the pair is
  // new. Answers what the control's ConnectTo answers; false, binding nothing, when the handle is
  // no parameter of the host or the field's datatype has no GUI pin type.
  bool ConnectField(int handle, int field, generic_control* control, bool per_voice);
  // ConnectField with the pin's observer part; false for a pin that observes nothing (an output).
  bool ConnectGuiPin(int handle, int field, IGuiPin* pin, bool per_voice);

  // The store reports a changed field; pushed into a bound proxy. Answers 0.
  int OnParameterUpdate(int handle, int field, int voice, const void* data, int size) override;
  // Pushes the store's voice-0 value of (handle, field) into its proxy again, whose observers
  // hear it when it differs. A panel write the store held (to the parameter's range or list)
  // reaches the proxy while the proxy is still inside that write, which ignores it; once the
  // write is over, the writer asks for the value the store kept.
  void Refresh(int handle, int field);

  int BindingCount() const { return static_cast<int>(bindings_.size()); }
  // The store the automator is a client of (may be null).
  IGuiHost* Host() const { return host_; }

 private:
  struct Binding {
    IGuiPin* proxy;
    bool busy;
  };
  // A panel object changed a proxy: the parameter takes the voice's value.
  void OnProxyUpdate(int handle, int field, int voice);
  Binding* MakeBinding(int handle, int field, bool per_voice);

  IGuiHost* host_;
  std::map<std::pair<int, int>, Binding> bindings_;
  std::vector<std::unique_ptr<IGuiPin>> proxies_;  // in pin-index order
};
