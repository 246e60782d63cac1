// The observer core through typed values and observers: order, the sender rule, duplicates,
// disconnection, and changes to the subscriber list made while it is being walked.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "values/control.h"
#include "values/variable.h"

namespace feature_test {
namespace {

using IntValue = variable<int, MetaData_none>;

// Records what it hears into a shared log and can run a hook when told of a change.
class Recorder : public control_std<int, MetaData_none> {
 public:
  // The log is borrowed and has to outlive the recorder.
  Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void OnValueChanged() override {
    log_->push_back(name_ + ":value");
    // The hook runs after the entry is written, so whatever it sets off, such as a disconnection,
    // comes later in the log.
    if (on_value) on_value();
  }
  void OnMetaDataChanged() override { log_->push_back(name_ + ":meta"); }
  void Disconnect() override {
    // The base class does the real work of letting go of the value; this override only adds the
    // log entry.
    control_std::Disconnect();
    log_->push_back(name_ + ":disconnect");
  }
  std::function<void()> on_value;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class FeatureTest : public ::testing::Test {
 protected:
  // The order of these members matters: they are destroyed in reverse, so the recorders go first,
  // then the value they may be subscribed to, and the log they write to goes last.
  std::vector<std::string> log;
  IntValue value;
  Recorder a{"a", &log}, b{"b", &log}, c{"c", &log};
  void ConnectAll() {
    ASSERT_TRUE(a.ConnectTo(&value));
    ASSERT_TRUE(b.ConnectTo(&value));
    ASSERT_TRUE(c.ConnectTo(&value));
    // Connecting already logs a meta and a value entry for each recorder; dropping them lets a
    // test compare only what it causes itself.
    log.clear();
  }
};

TEST_F(FeatureTest, ConnectReadsMetaDataThenValueOnce) {
  EXPECT_TRUE(a.ConnectTo(&value));
  EXPECT_EQ(log, (std::vector<std::string>{"a:meta", "a:value"}));
  EXPECT_TRUE(a.IsConnected());
}

TEST_F(FeatureTest, SubscribersAreToldInOrderExceptTheSender) {
  ConnectAll();
  value.SetValue(1, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:value", "b:value", "c:value"}));
  log.clear();
  b.SetValue(2);  // writes through the observer: b is the sender
  EXPECT_EQ(log, (std::vector<std::string>{"a:value", "c:value"}));
  EXPECT_EQ(value.GetValue(), 2);
  log.clear();
  value.SetValue(2, nullptr);  // equal value: nobody
  value.SetValueSilent(7);     // silent: nobody
  EXPECT_TRUE(log.empty());
  // There is no sender to leave out here, so all three are told.
  value.SetValueAndNotifyAll(8);
  EXPECT_EQ(log, (std::vector<std::string>{"a:value", "b:value", "c:value"}));
}

TEST_F(FeatureTest, DuplicateSubscriptionIsToldTwiceAndLeavesAtOnce) {
  a.ConnectTo(&value);
  // Connecting again to the same value adds a second entry instead of replacing the first.
  a.ConnectTo(&value);
  log.clear();
  value.SetValue(3, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:value", "a:value"}));
  // One call removes both entries; otherwise the value would keep a pointer to an observer that
  // believes it has left.
  value.Unsubscribe(&a);
  EXPECT_FALSE(value.HasSubscribers());
}

TEST_F(FeatureTest, RefreshAllGivesMetaDataThenValueToEach) {
  ConnectAll();
  value.RefreshAll();
  // Each observer gets its pair before the next one's turn, not all metadata first and then all
  // values.
  EXPECT_EQ(log, (std::vector<std::string>{"a:meta", "a:value", "b:meta", "b:value", "c:meta",
                                           "c:value"}));
}

TEST_F(FeatureTest, WrongTypeFailsAndSubscribesNothing) {
  variable<float, MetaData_ranged<float>> ranged;
  variable<short, MetaData_none> other;
  control_std<float, MetaData_none> observer;
  // Both template arguments have to match. Here the value type is float on both sides and only the
  // metadata differs; in the next line the metadata agrees and int meets short.
  EXPECT_FALSE(observer.ConnectTo(&ranged));
  EXPECT_FALSE(a.ConnectTo(&other));
  EXPECT_FALSE(observer.IsConnected());
  EXPECT_FALSE(ranged.HasSubscribers());
  observer.SetValue(5.0f);  // into the null value: ignored
  EXPECT_EQ(observer.GetValue(), 0.0f);
  // Null and the shared null value are both refused as targets, and the null value gains no
  // subscriber from it.
  EXPECT_FALSE(a.ConnectTo(nullptr));
  EXPECT_FALSE(a.ConnectTo(&NullVariable<int, MetaData_none>()));
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template arguments.
  EXPECT_FALSE((NullVariable<int, MetaData_none>().HasSubscribers()));
}

TEST_F(FeatureTest, ConnectingElsewhereLeavesTheOldValue) {
  IntValue other;
  a.ConnectTo(&value);
  a.ConnectTo(&other);
  EXPECT_FALSE(value.HasSubscribers());
  log.clear();
  value.SetValue(9, nullptr);
  EXPECT_TRUE(log.empty());
  // A failed connection leaves the old value as well, so it holds no stale entry.
  variable<float, MetaData_none> wrong;
  EXPECT_FALSE(a.ConnectTo(&wrong));
  // The old subscription is dropped even when the new one fails, so `a` ends up connected to
  // nothing.
  EXPECT_FALSE(other.HasSubscribers());
}

TEST_F(FeatureTest, DestroyingTheValueDisconnectsEachObserverOnce) {
  auto owned = std::make_unique<IntValue>();
  a.ConnectTo(owned.get());
  a.ConnectTo(owned.get());
  b.ConnectTo(owned.get());
  // Leaves 4 in the value, so the 0 read after its destruction can only come from the null value
  // and not from a remembered copy.
  owned->SetValue(4, nullptr);
  log.clear();
  owned.reset();
  // `a` was subscribed twice but is disconnected once.
  EXPECT_EQ(log, (std::vector<std::string>{"a:disconnect", "b:disconnect"}));
  EXPECT_FALSE(a.IsConnected());
  EXPECT_EQ(a.GetValue(), 0);
  a.SetValue(12);  // ignored by the null value
  // Both observers now read the same null value, so a write by `a` that was kept there would show
  // up in `b`.
  EXPECT_EQ(b.GetValue(), 0);
}

TEST_F(FeatureTest, ObserverLeavingDuringTheWalkIsNotToldAgain) {
  ConnectAll();
  // The entry is removed while the list is being walked. The first change must still reach b and
  // c, without skipping the one that moves up; the second no longer reaches `a`.
  a.on_value = [&] { value.Unsubscribe(&a); };
  value.SetValue(1, nullptr);
  value.SetValue(2, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:value", "b:value", "c:value", "b:value", "c:value"}));
}

TEST_F(FeatureTest, ObserverDetachingALaterOneKeepsItFromBeingCalled) {
  ConnectAll();
  // b stands after `a` in the list and has not been told yet when it is removed, so the running
  // walk must pass it over.
  a.on_value = [&] { value.Unsubscribe(&b); };
  value.SetValue(1, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:value", "c:value"}));
}

TEST_F(FeatureTest, ObserverDeletingAnotherObserverDuringTheWalk) {
  auto doomed = std::make_unique<Recorder>("d", &log);
  a.ConnectTo(&value);
  doomed->ConnectTo(&value);
  b.ConnectTo(&value);
  log.clear();
  // The order is a, d, b. Deleting d in a's turn has to take it off the list, or the walk would
  // call a dead object; b is still told. No disconnect entry for d appears, since the value itself
  // lives on.
  a.on_value = [&] { doomed.reset(); };
  value.SetValue(1, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:value", "b:value"}));
}

TEST_F(FeatureTest, ObserverDestroyingTheValueDuringTheWalk) {
  auto owned = std::make_unique<IntValue>();
  a.ConnectTo(owned.get());
  b.ConnectTo(owned.get());
  log.clear();
  // The value is destroyed while its own SetValue is still running. Both observers are
  // disconnected, b never hears of the change, and after a's hook returns the walk may not touch
  // the value's members again.
  a.on_value = [&] { owned.reset(); };
  auto* raw = owned.get();
  raw->SetValue(1, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:value", "a:disconnect", "b:disconnect"}));
  EXPECT_FALSE(a.IsConnected());
  EXPECT_FALSE(b.IsConnected());
}

TEST_F(FeatureTest, ObserverDestroyingTheValueDuringRefresh) {
  auto owned = std::make_unique<IntValue>();
  a.ConnectTo(owned.get());
  b.ConnectTo(owned.get());
  log.clear();
  // Fires in the value half of a's pair. The refresh has to stop there, so b gets neither metadata
  // nor value, only the disconnection.
  a.on_value = [&] { owned.reset(); };
  owned->RefreshAll();
  EXPECT_EQ(log, (std::vector<std::string>{"a:meta", "a:value", "a:disconnect", "b:disconnect"}));
}

// An owner that records the add-in callbacks, and can destroy the value from its hook.
class Owner : public has_features {
 public:
  // Set by each test before anything can call back, because the callbacks write through it without
  // a check.
  std::vector<std::string>* log = nullptr;
  std::function<void()> on_feature;
  void OnFeatureChanged(generic_feature*) override {
    log->push_back("owner:feature");
    if (on_feature) on_feature();
  }
  void OnControlValueChanged(generic_control* control) override {
    // Tells controls apart by address, so `first` has to be set before the change whose log is
    // compared.
    log->push_back(control == first ? "owner:first" : "owner:other");
  }
  void OnControlMetaDataChanged(generic_control*) override { log->push_back("owner:meta"); }
  generic_control* first = nullptr;
};

TEST_F(FeatureTest, AddinValueTellsItsOwnerBeforeObserversOnlyOnSetValue) {
  Owner owner;
  owner.log = &log;
  variable_addin<int, MetaData_none> addin(&owner);
  a.ConnectTo(&addin);
  log.clear();
  addin.SetValue(1, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"owner:feature", "a:value"}));
  log.clear();
  // Skips the owner and tells only the observers, unlike SetValue above.
  addin.SetValueAndNotifyAll(2);
  EXPECT_EQ(log, (std::vector<std::string>{"a:value"}));
  log.clear();
  // The value is already 2, so neither the owner nor the observer hears of it.
  addin.SetValue(2, nullptr);
  EXPECT_TRUE(log.empty());
}

TEST_F(FeatureTest, OwnerDestroyingTheAddinValueInItsHookStopsTheChange) {
  Owner owner;
  owner.log = &log;
  auto addin = std::make_unique<variable_addin<int, MetaData_none>>(&owner);
  a.ConnectTo(addin.get());
  log.clear();
  // The owner is told before the observers, so the value is gone before `a` has its turn: `a` is
  // disconnected and gets no value entry, and SetValue must return without using the destroyed
  // object.
  owner.on_feature = [&] { addin.reset(); };
  addin->SetValue(1, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"owner:feature", "a:disconnect"}));
}

TEST_F(FeatureTest, AddinObserversTellTheirOwnerWhoTheyAre) {
  Owner owner;
  owner.log = &log;
  control_addin<int, MetaData_none> first(&owner), second(&owner);
  owner.first = &first;
  first.ConnectTo(&value);
  second.ConnectTo(&value);
  log.clear();
  value.SetValue(5, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"owner:first", "owner:other"}));
}

class Features : public has_features {
 public:
  IntValue owned;
  control_std<int, MetaData_none> watcher;
  // Lists the features by index from 0 and answers false past the last. An entry fills in either
  // `feature`, for a value the object owns, or `control`, for one it observes, which is what the
  // two lookups tell apart.
  bool GetFeatureInfo(int index, FeatureInfo* info) override {
    if (index == 0) {
      info->name = u"Value";
      info->feature = &owned;
      return true;
    }
    if (index == 1) {
      info->name = u"Watched";
      info->control = &watcher;
      return true;
    }
    return false;
  }
};

TEST(HasFeatures, FindsFeaturesByName) {
  Features object;
  IntValue watched;
  // `watched` is declared after `object` and so is destroyed first, disconnecting the watcher
  // while it still exists.
  object.watcher.ConnectTo(&watched);
  // FindFeature answers the observed control, FindFeatureVariable the owned value.
  EXPECT_EQ(has_features::FindFeatureVariable(&object, u"Value"), &object.owned);
  EXPECT_EQ(has_features::FindFeature(&object, u"Value"), nullptr);
  // The answer is the control itself, not the value it is connected to.
  EXPECT_EQ(has_features::FindFeature(&object, u"Watched"), &object.watcher);
  EXPECT_EQ(has_features::FindFeatureVariable(&object, u"Watched"), nullptr);
  // Names are compared with regard to case.
  EXPECT_EQ(has_features::FindFeature(&object, u"watched"), nullptr);
  EXPECT_EQ(has_features::FindFeatureVariable(&object, u"value"), nullptr);
  EXPECT_EQ(has_features::FindFeature(nullptr, u"Value"), nullptr);
  // The base class on its own offers no features, so the lookup finds nothing.
  has_features plain;
  EXPECT_EQ(has_features::FindFeatureVariable(&plain, u"Value"), nullptr);
}

}  // namespace

}  // namespace feature_test
