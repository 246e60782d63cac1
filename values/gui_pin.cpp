#include "values/gui_pin.h"

#include <algorithm>
#include <utility>

GuiPin::~GuiPin() {
  // First to last, as the delegates were added.
  for (auto& delegate : delegates_) delegate.reset();
}

void GuiPin::Attach(HasGuiPins* owner, int pin_id, IGuiPinUpdateDelegate* delegate) {
  if (owner != nullptr) owner->RegisterPin(pin_id, this, false);
  AddUpdateDelegate(delegate);
}

void GuiPin::AddUpdateDelegate(IGuiPinUpdateDelegate* delegate) {
  if (delegate != nullptr) delegates_.emplace_back(delegate);
}

void GuiPin::NotifyUpdate() { NotifyUpdateIndex(0); }

bool GuiPin::NotifyUpdateIndex(int index) {
  LifeTracker::Guard guard(life_);
  // By index: a delegate may add delegates while being told (they are told too).
  for (std::size_t i = 0; i < delegates_.size(); ++i) {
    delegates_[i]->OnPinUpdate(index);
    if (!guard.Alive()) return false;
  }
  return true;
}

void GuiPin::NotifyDisconnected() {
  LifeTracker::Guard guard(life_);
  for (std::size_t i = 0; i < delegates_.size(); ++i) {
    const bool handled = delegates_[i]->OnPinDisconnected();
    if (!guard.Alive() || handled) return;
  }
}

void GuiPinUpdateDelegate_C::OnPinUpdate(int index) {
  if (owner_ != nullptr) owner_->OnGuiPinUpdate(pin_id_, index);
}

HasGuiPins::~HasGuiPins() { DeleteOwnedPins(); }

GuiPin* HasGuiPins::FindPin(int pin_id) const {
  auto it = pins_.find(pin_id);
  return it == pins_.end() ? nullptr : it->second.pin;
}

bool HasGuiPins::RegisterPin(int pin_id, GuiPin* pin, bool owned) {
  if (pin == nullptr) return false;
  return pins_.emplace(pin_id, Entry{pin, owned}).second;
}

void HasGuiPins::DeleteOwnedPins() {
  // The table is emptied before any pin dies, so a dying pin never finds a stale entry.
  std::map<int, Entry> pins;
  pins.swap(pins_);
  for (auto& [id, entry] : pins) {
    if (entry.owned) delete entry.pin;
  }
}

int HasGuiPins::GetPinCount() const {
  if (pins_.empty()) return 0;
  const long long next = static_cast<long long>(pins_.rbegin()->first) + 1;
  return next < 0 ? 0 : static_cast<int>(std::min<long long>(next, 2147483647));
}
