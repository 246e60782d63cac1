// Typed observable values: variable_base<T,M> (the typed interface), variable<T,M> (holds the
// value and its metadata M), variable_dummy<T,M> (the shared null value that unconnected
// observers watch) and variable_addin<T,M> (reports changes to an owner).
//
// Value types: bool, int, short, float, double, std::u16string (the system's wide text), MpBlob.
// Metadata: MetaData_none, MetaData_ranged<float>, MetaData_enum, MetaData_filename.
//
// Change rule: SetValue stores only a value that differs, runs OnChanged, then tells every
// subscriber but the sender, in subscription order. SetValueAndNotifyAll tells everyone and skips
// OnChanged. SetValueSilent tells no one. A metadata change refreshes every subscriber.
//
// GUI thread only. Text and blob values allocate when set.
#pragma once

#include <new>
#include <string>

#include "engine/enum_list.h"
#include "engine/shared_values.h"
#include "values/feature.h"
#include "values/metadata_ranged.h"

template <typename T, typename M>
class variable_base : public generic_variable {
 public:
  virtual void SetValue(const T& value, generic_control* sender) = 0;
  virtual void SetValueAndNotifyAll(const T& value) = 0;
  virtual void SetValueSilent(const T& value) = 0;
  virtual T GetValue() const = 0;
  virtual M* GetMetaData() = 0;
};

template <typename T, typename M>
class variable : public variable_base<T, M>, public M {
 public:
  variable() = default;
  explicit variable(const T& initial) : value_(initial) {}

  void OnChanged() override {}

  void SetValue(const T& value, generic_control* sender) override {
    if (value_ == value) return;
    value_ = value;
    LifeTracker::Guard guard(this->Life());
    OnChanged();
    if (guard.Alive()) this->NotifySubscribers(sender);
  }
  void SetValueAndNotifyAll(const T& value) override {
    if (value_ == value) return;
    value_ = value;
    this->NotifySubscribers(nullptr);
  }
  void SetValueSilent(const T& value) override { value_ = value; }
  T GetValue() const override { return value_; }
  M* GetMetaData() override { return this; }

  // Overrides the metadata's own hook where it has one (enum, file name, range); for
  // MetaData_none it is the value's own operation.
  virtual void OnMetaDataChanged() { this->RefreshAll(); }

 protected:
  T value_{};
};

// The null value of one (T, M): its setters and change hook do nothing, so every unconnected
// observer of that type reads the type's default. Nobody subscribes to it.
template <typename T, typename M>
class variable_dummy : public variable<T, M> {
 public:
  void OnChanged() override {}
  void SetValue(const T&, generic_control*) override {}
  void SetValueAndNotifyAll(const T&) override {}
  // A silent write would change what every unconnected observer of the type reads.
  void SetValueSilent(const T&) override {}
};

// The one null value of (T, M): built on first use and never destroyed, so observers that
// outlive static destruction can still leave it safely.
template <typename T, typename M>
variable_dummy<T, M>& NullVariable() {
  alignas(variable_dummy<T, M>) static unsigned char storage[sizeof(variable_dummy<T, M>)];
  static variable_dummy<T, M>* const instance = new (storage) variable_dummy<T, M>();
  return *instance;
}

// Reports every change made through SetValue to its owner (may be null), before any observer
// hears of it. SetValueAndNotifyAll does not report.
template <typename T, typename M>
class variable_addin : public variable<T, M> {
 public:
  explicit variable_addin(has_features* owner) : owner_(owner) {}
  void OnChanged() override {
    if (owner_ != nullptr) owner_->OnFeatureChanged(this);
  }
  has_features* GetOwner() const { return owner_; }

 private:
  has_features* owner_;
};
