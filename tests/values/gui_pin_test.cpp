// GUI pins: delegates, pin tables, the who-is-told-what rules between output and input pins,
// default values made from text, and values that follow each other both ways without echo loops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "values/gui_pin_typed.h"

namespace gui_pin_test {
namespace {

using Log = std::vector<std::string>;

// A delegate that logs its name, and optionally answers the disconnect or runs a hook.
class Named : public IGuiPinUpdateDelegate {
 public:
  Named(std::string name, Log* log, bool handles = false, Log* released = nullptr)
      : name_(std::move(name)), log_(log), handles_(handles), released_(released) {}
  ~Named() override {
    if (released_ != nullptr) released_->push_back(name_);
  }
  void OnPinUpdate(int index) override {
    log_->push_back(name_ + ":" + std::to_string(index));
    if (hook) hook();
  }
  bool OnPinDisconnected() override {
    log_->push_back(name_ + ":gone");
    return handles_;
  }
  std::function<void()> hook;

 private:
  std::string name_;
  Log* log_;
  bool handles_;
  Log* released_;
};

TEST(GuiPin, DelegatesAreToldInOrderAndReleasedFirstToLast) {
  Log log, released;
  {
    GuiPinOut<int> pin;
    pin.AddUpdateDelegate(new Named("A", &log, false, &released));
    pin.AddUpdateDelegate(new Named("B", &log, true, &released));
    pin.AddUpdateDelegate(new Named("C", &log, false, &released));
    pin.AddUpdateDelegate(nullptr);
    pin.NotifyUpdate();
    EXPECT_EQ(log, (Log{"A:0", "B:0", "C:0"}));
    log.clear();
    pin.NotifyDisconnected();  // B handles it: C is not asked
    EXPECT_EQ(log, (Log{"A:gone", "B:gone"}));
  }
  EXPECT_EQ(released, (Log{"A", "B", "C"}));
}

TEST(GuiPin, DelegateDeletingItsPinStopsTheWalk) {
  Log log;
  auto pin = std::make_unique<GuiPinOut<int>>();
  auto* first = new Named("A", &log);
  first->hook = [&] { pin.reset(); };
  pin->AddUpdateDelegate(first);
  pin->AddUpdateDelegate(new Named("B", &log));
  pin->SetValue(3, nullptr);
  EXPECT_EQ(log, (Log{"A:0"}));
  EXPECT_EQ(pin, nullptr);
}

TEST(GuiPin, StandardDelegates) {
  struct Target {
    int calls = 0;
    void Member() { ++calls; }
  } target;
  std::vector<std::vector<int>> calls;
  GuiPinOut<float> pin;
  pin.AddUpdateDelegate(new GuiPinUpdateDelegate_A(&target, &Target::Member));
  pin.AddUpdateDelegate(new GuiPinUpdateDelegate_B(
      [&](int a, int b) {
        calls.push_back({a, b});
      },
      11, 15));
  pin.AddUpdateDelegate(new GuiPinUpdateDelegate_D(
      [&](int a, int b, int i) {
        calls.push_back({a, b, i});
      },
      12, 0));
  pin.SetValue(1.0f, nullptr);
  EXPECT_EQ(target.calls, 1);
  EXPECT_EQ(calls, (std::vector<std::vector<int>>{{11, 15}, {12, 0, 0}}));
}

class PinOwner : public HasGuiPins {
 public:
  std::vector<std::pair<int, int>> updates;
  void OnGuiPinUpdate(int pin_id, int index) override { updates.push_back({pin_id, index}); }
};

TEST(HasGuiPins, RegistersFindsAndDeletesOwnedPins) {
  Log released, updates;
  auto owner = std::make_unique<PinOwner>();
  GuiPinIn<int> member;  // attached, not owned
  member.Attach(owner.get(), 0, new Named("member", &released));
  auto* owned5 = new GuiPinOut<int>;
  owned5->AddUpdateDelegate(new Named("pin5", &updates, false, &released));
  auto* owned2 = new GuiPinOut<int>;
  owned2->AddUpdateDelegate(new Named("pin2", &updates, false, &released));
  EXPECT_TRUE(owner->RegisterPin(5, owned5, true));
  EXPECT_TRUE(owner->RegisterPin(2, owned2, true));
  auto duplicate = std::make_unique<GuiPinOut<int>>();
  EXPECT_FALSE(owner->RegisterPin(2, duplicate.get(), true));  // the first stays; caller keeps it
  EXPECT_FALSE(owner->RegisterPin(9, nullptr, true));
  EXPECT_EQ(owner->FindPin(2), owned2);
  EXPECT_EQ(owner->FindPin(0), &member);
  EXPECT_EQ(owner->FindPin(3), nullptr);
  EXPECT_EQ(owner->GetPinCount(), 6);  // largest id + 1

  owned2->AddUpdateDelegate(new GuiPinUpdateDelegate_C(owner.get(), 2));
  owned2->SetValue(4, nullptr);
  EXPECT_EQ(owner->updates, (std::vector<std::pair<int, int>>{{2, 0}}));

  owner.reset();  // owned pins die in ascending id order; the member pin survives
  EXPECT_EQ(released, (Log{"pin2", "pin5"}));
  member.SetValueFromText(u"3");
  EXPECT_EQ(member.GetValue(), 3);
}

TEST(HasGuiPins, PinCountOfAnEmptyOrNegativeTable) {
  HasGuiPins owner;
  EXPECT_EQ(owner.GetPinCount(), 0);
  GuiPinOut<int> pin;
  owner.RegisterPin(-4, &pin, false);
  EXPECT_EQ(owner.GetPinCount(), 0);
}

// One output pin O observed by I1 and I2, with a logging delegate on each.
class PinGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    out.AddUpdateDelegate(new Named("O", &log));
    in1.AddUpdateDelegate(new Named("I1", &log));
    in2.AddUpdateDelegate(new Named("I2", &log));
    ASSERT_TRUE(in1.ConnectTo(&out));
    ASSERT_TRUE(in2.ConnectTo(&out));
    log.clear();
  }
  Log log;
  GuiPinOut<float> out;
  GuiPinIn<float> in1, in2;
};

TEST_F(PinGraph, OwnerSetTellsDelegatesThenObservers) {
  out.SetValue(1.0f, nullptr);
  EXPECT_EQ(log, (Log{"O:0", "I1:0", "I2:0"}));
  log.clear();
  out.SetValue(1.0f, nullptr);
  EXPECT_TRUE(log.empty());
}

TEST_F(PinGraph, AssigningAnInputSkipsThatInput) {
  in1 = 2.0f;
  EXPECT_EQ(log, (Log{"O:0", "I2:0"}));
  EXPECT_EQ(in2.GetValue(), 2.0f);
}

TEST_F(PinGraph, RawIntoTheOutputSkipsItsOwnDelegates) {
  const float v = 3.0f;
  out.SetValueRaw(&v, sizeof v, 0);
  EXPECT_EQ(log, (Log{"I1:0", "I2:0"}));
  log.clear();
  out.SetValueFromText(u"4");
  EXPECT_EQ(log, (Log{"O:0", "I1:0", "I2:0"}));
}

TEST_F(PinGraph, RawIntoAnInputTellsEveryone) {
  const float v = 5.0f;
  in1.SetValueRaw(&v, sizeof v, 0);
  EXPECT_EQ(log, (Log{"O:0", "I1:0", "I2:0"}));
  EXPECT_EQ(out.GetValue(), 5.0f);
  void* data = nullptr;
  int size = 0;
  in2.GetValueRaw(&data, &size, 0);
  ASSERT_EQ(size, 4);
  EXPECT_EQ(*static_cast<float*>(data), 5.0f);
  std::free(data);
}

TEST_F(PinGraph, TextIntoAConnectedInputAlwaysTellsItsDelegates) {
  in1.SetValueFromText(u"6");
  EXPECT_EQ(log, (Log{"O:0", "I2:0", "I1:0"}));
  log.clear();
  in1.SetValueFromText(u"6");  // no change: only I1's own delegates
  EXPECT_EQ(log, (Log{"I1:0"}));
}

TEST_F(PinGraph, WritesBackIntoABusyOutputAreIgnored) {
  auto* echo = new Named("echo", &log);
  echo->hook = [&] { in1 = 99.0f; };  // a listener writing back while O is still busy
  in2.AddUpdateDelegate(echo);
  out.SetValue(7.0f, nullptr);
  EXPECT_EQ(out.GetValue(), 7.0f);
  EXPECT_EQ(log, (Log{"O:0", "I1:0", "I2:0", "echo:0"}));
}

TEST_F(PinGraph, DestroyingTheOutputDisconnectsTheInputs) {
  auto doomed = std::make_unique<GuiPinOut<int>>();
  GuiPinIn<int> a, b;
  a.AddUpdateDelegate(new Named("a", &log));
  b.AddUpdateDelegate(new Named("b", &log));
  a.ConnectTo(doomed.get());
  b.ConnectTo(doomed.get());
  doomed->SetValue(8, nullptr);
  log.clear();
  doomed.reset();
  EXPECT_EQ(log, (Log{"a:gone", "b:gone"}));
  EXPECT_FALSE(a.IsConnected());
  EXPECT_EQ(a.GetValue(), 0);
  const int v = 4;
  a.SetValueRaw(&v, 4, 0);  // the placeholder ignores it
  EXPECT_EQ(a.GetValue(), 0);
}

TEST_F(PinGraph, LeavingTheOutputTellsItsDelegates) {
  out.Unsubscribe(&in1);
  in1.Disconnect();
  EXPECT_EQ(log, (Log{"O:gone", "I1:gone"}));
  log.clear();
  out.SetValue(1.0f, nullptr);
  EXPECT_EQ(log, (Log{"O:0", "I2:0"}));
}

TEST_F(PinGraph, WrongTypeFails) {
  GuiPinOut<int> ints;
  GuiPinIn<float> pin;
  EXPECT_FALSE(pin.ConnectTo(&ints));
  EXPECT_FALSE(ints.HasSubscribers());
  EXPECT_EQ(pin.GetDirection(), DR_IN);
  EXPECT_EQ(pin.GetDatatype(), DT_FLOAT);
}

TEST(GuiPinDefaults, TextMakesOneDefaultValueThatDiesWithThePin) {
  Log log;
  GuiPinOut<std::u16string> other;
  {
    GuiPinIn<std::u16string> pin;
    pin.AddUpdateDelegate(new Named("in", &log));
    pin.SetValueFromText(u"first");
    EXPECT_TRUE(pin.IsConnected());
    generic_feature* made = pin.GetFeature();
    pin.SetValueFromText(u"second");
    EXPECT_EQ(pin.GetFeature(), made);  // the same value, not a second one
    EXPECT_EQ(pin.GetValue(), u"second");
    EXPECT_EQ(log, (Log{"in:0", "in:0"}));
    // Joining elsewhere leaves (and so frees) the default value.
    EXPECT_TRUE(pin.ConnectTo(&other));
    pin.SetValueFromText(u"third");
    EXPECT_EQ(other.GetValue(), u"third");
    pin.Disconnect();
    other.Unsubscribe(&pin);
    pin.SetValueFromText(u"fourth");  // a new default value, freed with the pin
  }
  EXPECT_FALSE(other.HasSubscribers());
}

TEST(GuiPinDefaults, BlobTextGivesTheEmptyBlob) {
  GuiPinOut<MpBlob> blob;
  const std::uint8_t bytes[] = {1, 2};
  blob.SetValueRaw(bytes, 2, 0);
  blob.SetValueFromText(u"0102");
  EXPECT_EQ(blob.GetValue().GetSize(), 0);
}

// A panel value and a GUI pin joined both ways: each follows the other, and writes that come
// back with the same value end the exchange.
TEST(GuiPinBinding, ValueAndPinFollowEachOtherWithoutEcho) {
  variable<int, MetaData_none> parameter;
  GuiPinIn<int> pin;
  int pin_updates = 0;
  int parameter_echoes = 0;
  pin.AddUpdateDelegate(new GuiPinUpdateDelegate_A([&] {
    ++pin_updates;
    pin = pin.GetValue();  // a control writing its value back
  }));
  class Watcher : public control_std<int, MetaData_none> {
   public:
    std::function<void()> hook;
    void OnValueChanged() override {
      if (hook) hook();
    }
  } watcher;
  watcher.hook = [&] {
    ++parameter_echoes;
    watcher.SetValue(watcher.GetValue());
  };
  ASSERT_TRUE(pin.ConnectTo(&parameter));
  ASSERT_TRUE(watcher.ConnectTo(&parameter));
  pin_updates = parameter_echoes = 0;

  parameter.SetValue(5, nullptr);
  EXPECT_EQ(pin.GetValue(), 5);
  EXPECT_EQ(pin_updates, 1);
  EXPECT_EQ(parameter_echoes, 1);

  const int seven = 7;
  pin.SetValueRaw(&seven, 4, 0);
  EXPECT_EQ(parameter.GetValue(), 7);
  EXPECT_EQ(pin_updates, 2);
  EXPECT_EQ(parameter_echoes, 2);

  pin = 9;  // the pin is the sender: only the watcher hears it
  EXPECT_EQ(watcher.GetValue(), 9);
  EXPECT_EQ(pin_updates, 2);
  EXPECT_EQ(parameter_echoes, 3);
}

TEST(GuiPinBinding, OutputPinAndObserverLoopStopsOnBusy) {
  GuiPinOut<double> out;
  GuiPinIn<double> in;
  int rounds = 0;
  // A listener that keeps pushing a new value back into the output it listens to.
  in.AddUpdateDelegate(new GuiPinUpdateDelegate_A([&] {
    ++rounds;
    out.SetValue(out.GetValue() + 1.0, nullptr);
  }));
  in.ConnectTo(&out);
  rounds = 0;
  out.SetValue(5.0, nullptr);
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(out.GetValue(), 5.0);
}

}  // namespace

}  // namespace gui_pin_test
