// Typed observers: control_std<T,M> watches exactly one variable_base<T,M> (or the null value of
// its type while unconnected) and can write into it; control_addin<T,M> passes its callbacks on to
// an owner.
//
// ConnectTo accepts only a value of exactly the same T and M. Connecting to a different value
// first leaves the value observed before, so no stale subscription is left behind whatever the
// caller does. Re-connecting to the same value subscribes a second time (the observer then hears
// each change twice) and one Unsubscribe removes both.
//
// GUI thread only.
#pragma once

#include "values/variable.h"

template <typename T, typename M>
class control_std : public generic_control {
 public:
  control_std() : feature_(&NullVariable<T, M>()) {}
  ~control_std() override { DetachFromFeature(); }

  // Observes `feature` when it is a variable_base<T,M>, then runs OnMetaDataChanged and
  // OnValueChanged and answers true; otherwise observes the null value and answers false.
  bool ConnectTo(generic_feature* feature) override {
    variable_base<T, M>* null_value = &NullVariable<T, M>();
    if (feature != feature_ && feature_ != null_value) {
      variable_base<T, M>* old = feature_;
      feature_ = null_value;
      old->Unsubscribe(this);  // may destroy `old` (a default value made for this observer)
    }
    auto* target = dynamic_cast<variable_base<T, M>*>(feature);
    if (target == nullptr || target == null_value) {
      feature_ = null_value;
      return false;
    }
    feature_ = target;
    target->Subscribe(this);
    OnMetaDataChanged();
    OnValueChanged();
    return true;
  }
  // Observes the null value again; the old value's subscriber list is not touched.
  void Disconnect() override { feature_ = &NullVariable<T, M>(); }
  generic_feature* GetFeature() override { return feature_; }
  bool IsConnected() override { return feature_ != &NullVariable<T, M>(); }

  variable_base<T, M>* GetVariable() const { return feature_; }
  // Writes into the observed value with this observer as the sender.
  void SetValue(const T& value) { feature_->SetValue(value, this); }
  T GetValue() const { return feature_->GetValue(); }
  T operator=(const T& value) {
    SetValue(value);
    return value;
  }

 private:
  variable_base<T, M>* feature_;
};

template <typename T, typename M>
class control_addin : public control_std<T, M> {
 public:
  explicit control_addin(has_features* owner) : owner_(owner) {}
  using control_std<T, M>::operator=;
  void OnValueChanged() override {
    if (owner_ != nullptr) owner_->OnControlValueChanged(this);
  }
  void OnMetaDataChanged() override {
    if (owner_ != nullptr) owner_->OnControlMetaDataChanged(this);
  }
  has_features* GetOwner() const { return owner_; }

 private:
  has_features* owner_;
};
