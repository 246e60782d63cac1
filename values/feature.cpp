/*
 * Keeps the subscriber lists that link observed features to their controls, and finds an object's
 * features by index or name. Value changes reach controls through WalkSubscribers, which
 * NotifySubscribers and RefreshAll supply with the callback to run. Either side may go first: a
 * dying feature disconnects its controls, while a control leaves through DetachFromFeature.
 */
#include "values/feature.h"

#include <algorithm>
#include <cstddef>
#include <utility>

generic_feature::~generic_feature() {
  while (!subscribers_.empty()) {
    // Erasing before the call lets the loop end even if Disconnect leaves the list alone: [a, b,
    // a] becomes [b], then empty. Derived parts of the feature are already destroyed, so
    // Disconnect must not read its value.
    generic_control* control = subscribers_.front();
    // Every entry of a control subscribed twice goes at once, so it hears one Disconnect.
    std::erase(subscribers_, control);
    control->Disconnect();
  }
}

void generic_feature::Unsubscribe(generic_control* control) { std::erase(subscribers_, control); }

bool generic_feature::IsSubscribed(const generic_control* control) const {
  return std::find(subscribers_.begin(), subscribers_.end(), control) != subscribers_.end();
}

void generic_variable::NotifySubscribers(generic_control* sender) {
  WalkSubscribers(sender, [](generic_control* control) { control->OnValueChanged(); });
}

void generic_variable::RefreshAll() {
  LifeTracker::Guard guard(Life());
  WalkSubscribers(nullptr, [this, &guard](generic_control* control) {
    control->OnMetaDataChanged();
    // OnMetaDataChanged may destroy this feature or unsubscribe the control; Alive comes first
    // because IsSubscribed reads the feature's own list.
    if (guard.Alive() && IsSubscribed(control)) control->OnValueChanged();
  });
}

bool generic_control::ConnectTo(generic_feature* feature) {
  if (feature == nullptr) return false;
  feature->Subscribe(this);
  return true;
}

// Calls the pure virtual GetFeature, so a destructor may use this only in a class that implements
// it.
void generic_control::DetachFromFeature() {
  if (generic_feature* feature = GetFeature()) feature->Unsubscribe(this);
}

bool ReadFeatureTable(std::span<const FeatureRow> rows, int index, FeatureInfo* info) {
  if (info == nullptr || index < 0 || static_cast<std::size_t>(index) >= rows.size()) return false;
  const FeatureRow& row = rows[static_cast<std::size_t>(index)];
  *info = FeatureInfo{std::u16string(row.name),
                      row.datatype,
                      std::u16string(row.default_text),
                      row.control,
                      row.feature,
                      row.animation_position,
                      row.flags};
  return true;
}

namespace feature_cpp {
namespace {

// The first record named `name`, or false.
bool FindFeatureRecord(has_features* object, std::u16string_view name, FeatureInfo* found) {
  if (object == nullptr) return false;
  for (int index = 0;; ++index) {
    // A fresh record each round keeps fields from the previous index out; the loop ends only on a
    // match or a false answer.
    FeatureInfo info;
    if (!object->GetFeatureInfo(index, &info)) return false;
    if (info.name == name) {
      *found = std::move(info);
      return true;
    }
  }
}

}  // namespace
}  // namespace feature_cpp

generic_control* has_features::FindFeature(has_features* object, std::u16string_view name) {
  FeatureInfo info;
  // The first match decides: if its control is null, the answer is null even when a later record
  // shares the name.
  return feature_cpp::FindFeatureRecord(object, name, &info) ? info.control : nullptr;
}

generic_feature* has_features::FindFeatureVariable(has_features* object, std::u16string_view name) {
  FeatureInfo info;
  return feature_cpp::FindFeatureRecord(object, name, &info) ? info.feature : nullptr;
}
