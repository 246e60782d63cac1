// The untyped observer core shared by design objects, panel values, GUI pins and value adapters:
// features (observable nodes with a subscriber list), controls (observers of one feature) and
// has_features, the interface of an object that owns features and hears from them.
//
// Notification walks tolerate change: a subscriber may unsubscribe itself or others, destroy
// other subscribers, or destroy the feature while it is being told. The walk runs over a
// snapshot of the list, in subscription order, and calls an entry only while it is still
// subscribed; it stops when the feature is destroyed.
//
// GUI thread only; nothing here is locked. Subscribing allocates.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "values/life_guard.h"

class generic_control;
class generic_feature;

// One feature of a has_features object, as GetFeatureInfo describes it.
struct FeatureInfo {
  std::u16string name;
  int datatype = 0;  // PinDatatype
  std::u16string default_text;
  generic_control* control = nullptr;  // a feature the object observes
  generic_feature* feature = nullptr;  // a feature the object owns
  int animation_position = 0;          // 1 for "Animation Position"
  int flags = 0;                       // 256 on a module's "Short Name"
};

// One row of an object's table of features: what GetFeatureInfo answers for the row's index.
// The texts are views, so a table built on each call costs no allocation.
struct FeatureRow {
  std::u16string_view name;
  int datatype = 0;  // PinDatatype
  std::u16string_view default_text;
  generic_control* control = nullptr;
  generic_feature* feature = nullptr;
  int animation_position = 0;
  int flags = 0;
};

// GetFeatureInfo over a table: fills `info` from row `index` and answers true; false (and `info`
// untouched) for an index outside the table or a null `info`.
bool ReadFeatureTable(std::span<const FeatureRow> rows, int index, FeatureInfo* info);

class has_features {
 public:
  virtual ~has_features() = default;
  // Features are enumerated by index 0, 1, 2, ... until the answer is false.
  virtual bool GetFeatureInfo(int index, FeatureInfo* info) { return false; }
  // An owned add-in control saw its value change.
  virtual void OnControlValueChanged(generic_control* control) {}
  // An owned add-in control was connected, or its value's metadata changed.
  virtual void OnControlMetaDataChanged(generic_control* control) {}
  // An owned add-in value was changed through its setter.
  virtual void OnFeatureChanged(generic_feature* feature) {}
  virtual int ReservedFeatureQuery1(void*) { return 0; }
  virtual int ReservedFeatureQuery2(void*) { return 0; }

  // Walk GetFeatureInfo from index 0 to the first record whose name equals `name` code unit by
  // code unit (letter case counts). FindFeature answers that record's observed control,
  // FindFeatureVariable its owned feature; both null when no record matches.
  static generic_control* FindFeature(has_features* object, std::u16string_view name);
  static generic_feature* FindFeatureVariable(has_features* object, std::u16string_view name);
};

class generic_feature {
 public:
  generic_feature() = default;
  generic_feature(const generic_feature&) = delete;
  generic_feature& operator=(const generic_feature&) = delete;
  // Takes each subscriber off the list (all of its entries) and tells it Disconnect, once.
  virtual ~generic_feature();

  // Removes every entry equal to `control`; a control not subscribed changes nothing.
  virtual void Unsubscribe(generic_control* control);
  virtual void NotifySubscribers(generic_control* sender) = 0;
  virtual void OnChanged() = 0;

  // Appends; the same control may be subscribed more than once and is then told once per entry.
  void Subscribe(generic_control* control) { subscribers_.push_back(control); }
  bool HasSubscribers() const { return !subscribers_.empty(); }
  bool IsSubscribed(const generic_control* control) const;
  const std::vector<generic_control*>& Subscribers() const { return subscribers_; }

 protected:
  // Calls `call` on every subscriber of a snapshot still subscribed when its turn comes, skipping
  // `sender`. Answers false when the feature was destroyed during the walk.
  template <typename Call>
  bool WalkSubscribers(generic_control* sender, Call call);

  LifeTracker& Life() { return life_; }

 private:
  std::vector<generic_control*> subscribers_;
  LifeTracker life_;
};

// An observable value: tells its subscribers of a change, the sender excepted.
class generic_variable : public generic_feature {
 public:
  // OnValueChanged on every subscriber but `sender` (null reaches everyone), first to last.
  void NotifySubscribers(generic_control* sender) override;
  // OnMetaDataChanged then OnValueChanged on every subscriber, first to last.
  void RefreshAll();
};

// An event node; nothing in the system raises one yet.
class generic_event : public generic_feature {
 public:
  virtual void OnEvent() {}
};

class generic_control {
 public:
  generic_control() = default;
  generic_control(const generic_control&) = delete;
  generic_control& operator=(const generic_control&) = delete;
  virtual ~generic_control() = default;

  // The base subscribes to the feature and answers true; typed controls check the type.
  virtual bool ConnectTo(generic_feature* feature);
  virtual void Disconnect() = 0;
  virtual void ReservedHook(void*) {}
  virtual void OnValueChanged() {}
  virtual void OnMetaDataChanged() {}
  virtual generic_feature* GetFeature() = 0;
  virtual bool IsConnected() = 0;

  // Leaves the observed feature's subscriber list.
  void DetachFromFeature();
};

template <typename Call>
bool generic_feature::WalkSubscribers(generic_control* sender, Call call) {
  if (subscribers_.empty()) return true;
  LifeTracker::Guard guard(life_);
  const std::vector<generic_control*> snapshot = subscribers_;
  for (generic_control* control : snapshot) {
    if (control == sender || !IsSubscribed(control)) continue;
    call(control);
    if (!guard.Alive()) return false;
  }
  return true;
}
