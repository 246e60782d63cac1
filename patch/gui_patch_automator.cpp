#include "patch/gui_patch_automator.h"

#include <cstdlib>

#include "patch/gui_host.h"
#include "values/feature.h"
#include "values/gui_array_pin.h"

namespace gui_patch_automator_cpp {
namespace {

// Gives a parameter interface back when the scope ends.
struct ParameterUse {
  IGuiHostParameter* parameter = nullptr;
  ~ParameterUse() {
    if (parameter != nullptr) parameter->Reserved0();
  }
};

struct FreeBytes {
  void operator()(void* bytes) const { std::free(bytes); }
};

}  // namespace
}  // namespace gui_patch_automator_cpp

GuiPatchAutomator::GuiPatchAutomator(IGuiHost* host) : host_(host) {
  if (host_ != nullptr) host_->AddClient(this);
}

GuiPatchAutomator::~GuiPatchAutomator() {
  if (host_ != nullptr) host_->RemoveClient(this);
  // Each proxy tells its observers Disconnect as it goes.
  while (!proxies_.empty()) proxies_.pop_back();
  bindings_.clear();
  DeleteOwnedPins();  // empties the pin table (the proxies were entered unowned)
}

GuiPatchAutomator::Binding* GuiPatchAutomator::MakeBinding(int handle, int field, bool per_voice) {
  if (host_ == nullptr) return nullptr;
  gui_patch_automator_cpp::ParameterUse use;
  host_->GetParameter(handle, &use.parameter);
  if (use.parameter == nullptr) return nullptr;
  int datatype = -1;
  // A parameter answers non-zero for a metadata field it does not have.
  if (use.parameter->GetFieldType(field, &datatype) != 0) return nullptr;
  ClassFactory* factory = GetGuiPinFactory(datatype);
  if (factory == nullptr) return nullptr;
  std::unique_ptr<IGuiPin> proxy(factory->Create(1, per_voice));
  if (proxy == nullptr) return nullptr;

  bool polyphonic = false;
  use.parameter->GetPolyphonic(&polyphonic);
  // A single proxy stands for voice 0; an array proxy takes every voice of a polyphonic field.
  const int voices = per_voice && polyphonic ? kGuiArrayVoices : 1;
  for (int voice = 0; voice < voices; ++voice) {
    RawField bytes;
    use.parameter->GetFieldRaw(field, voice, &bytes);
    if (bytes) {
      proxy->SetValueRaw(bytes->data(), static_cast<int>(bytes->size()), voice);
    } else {
      proxy->SetValueRaw(nullptr, 0, voice);
    }
  }

  const int index = static_cast<int>(proxies_.size());
  IGuiPinUpdateDelegate* hook = nullptr;
  if (per_voice) {
    hook = new GuiPinUpdateDelegate_D(
        [this](int h, int f, int voice) { OnProxyUpdate(h, f, voice); }, handle, field);
  } else {
    hook =
        new GuiPinUpdateDelegate_B([this](int h, int f) { OnProxyUpdate(h, f, 0); }, handle, field);
  }
  IGuiPin* pin = proxy.get();
  proxies_.push_back(std::move(proxy));
  pin->Attach(this, index, hook);
  auto [it, inserted] = bindings_.emplace(std::make_pair(handle, field), Binding{pin, false});
  return &it->second;
}

bool GuiPatchAutomator::ConnectField(int handle, int field, generic_control* control,
                                     bool per_voice) {
  if (control == nullptr) return false;
  auto it = bindings_.find({handle, field});
  Binding* binding = it != bindings_.end() ? &it->second : MakeBinding(handle, field, per_voice);
  if (binding == nullptr) return false;
  return control->ConnectTo(dynamic_cast<generic_feature*>(binding->proxy));
}

bool GuiPatchAutomator::ConnectGuiPin(int handle, int field, IGuiPin* pin, bool per_voice) {
  return ConnectField(handle, field, dynamic_cast<generic_control*>(pin), per_voice);
}

int GuiPatchAutomator::OnParameterUpdate(int handle, int field, int voice, const void* data,
                                         int size) {
  auto it = bindings_.find({handle, field});
  if (it == bindings_.end() || it->second.busy) return 0;
  // Bindings are never removed while the automator lives, so the entry stays put.
  Binding& binding = it->second;
  binding.busy = true;
  binding.proxy->SetValueRaw(data, size, voice);
  binding.busy = false;
  return 0;
}

void GuiPatchAutomator::Refresh(int handle, int field) {
  auto it = bindings_.find({handle, field});
  if (it == bindings_.end() || it->second.busy || host_ == nullptr) return;
  gui_patch_automator_cpp::ParameterUse use;
  host_->GetParameter(handle, &use.parameter);
  if (use.parameter == nullptr) return;
  RawField bytes;
  use.parameter->GetFieldRaw(field, 0, &bytes);
  if (!bytes) return;
  // Bindings are never removed while the automator lives, so the entry stays put.
  Binding& binding = it->second;
  binding.busy = true;
  binding.proxy->SetValueRaw(bytes->data(), static_cast<int>(bytes->size()), 0);
  binding.busy = false;
}

void GuiPatchAutomator::OnProxyUpdate(int handle, int field, int voice) {
  auto it = bindings_.find({handle, field});
  if (it == bindings_.end() || it->second.busy || host_ == nullptr) return;
  void* raw = nullptr;
  int size = 0;
  it->second.proxy->GetValueRaw(&raw, &size, voice);
  std::unique_ptr<void, gui_patch_automator_cpp::FreeBytes> bytes(raw);
  gui_patch_automator_cpp::ParameterUse use;
  host_->GetParameter(handle, &use.parameter);
  // The parameter may be gone (its module's parameters were removed): nothing to write.
  if (use.parameter == nullptr) return;
  use.parameter->SetFieldRaw(field, voice, bytes.get(), size);
}
