// Value adapters between GUI pins and a parameter's typed value: who hears a write from either
// side, how often the parameter's own change hook runs, and when an adapter deletes itself.
#include "values/gui_adapters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/values/update_counter.h"
#include "values/gui_pin_typed.h"

namespace gui_adapters_test {
namespace {

// A parameter's value: counts the runs of its change hook (where a parameter stores and sends).
template <typename T, typename M>
class ParameterValue : public variable<T, M> {
 public:
  void OnChanged() override { ++hooks; }
  int hooks = 0;
};

// Another observer of the parameter's value (a readout).
template <typename T, typename M>
class Readout : public control_std<T, M> {
 public:
  void OnValueChanged() override { ++told; }
  int told = 0;
};

template <typename T, typename M>
in_gui_converter<T, M>* Link(variable<T, M>& parameter, GuiPinIn<gui_side_t<T>>& pin) {
  auto* converter = new in_gui_converter<T, M>();
  EXPECT_TRUE(converter->GetControl()->ConnectTo(&parameter));
  EXPECT_TRUE(pin.ConnectTo(converter));
  converter->EndLinking();
  return converter;
}

TEST(InGuiConverter, PinWriteReachesTheParameterOnceAndTheOtherPinOnly) {
  ParameterValue<float, MetaData_ranged<float>> parameter;
  parameter.SetValueSilent(2.5f);
  Readout<float, MetaData_ranged<float>> readout;
  readout.ConnectTo(&parameter);
  readout.told = 0;
  GuiPinIn<float> a, b;
  int told_a = 0, told_b = 0;
  a.AddUpdateDelegate(new wvtest::UpdateCounter(&told_a));
  b.AddUpdateDelegate(new wvtest::UpdateCounter(&told_b));
  in_gui_converter<float, MetaData_ranged<float>>* converter = Link(parameter, a);
  EXPECT_NE(Link(parameter, b), converter);  // each link makes its own
  EXPECT_EQ(a.GetValue(), 2.5f);
  // Both pins on one converter, as the linking step does for two pins on one plug.
  b.ConnectTo(converter);
  told_a = told_b = 0;

  a = 4.0f;
  EXPECT_EQ(parameter.GetValue(), 4.0f);
  EXPECT_EQ(parameter.hooks, 1);
  EXPECT_EQ(readout.told, 1);
  EXPECT_EQ(told_a, 0);
  EXPECT_EQ(told_b, 1);
  EXPECT_EQ(b.GetValue(), 4.0f);

  parameter.SetValue(6.0f, nullptr);
  EXPECT_EQ(parameter.hooks, 2);  // not written back
  EXPECT_EQ(told_a, 1);
  EXPECT_EQ(told_b, 2);
  EXPECT_EQ(a.GetValue(), 6.0f);
}

TEST(InGuiConverter, GoesWhenItsLastPinGoesOrIsRepointed) {
  ParameterValue<int, MetaData_none> parameter;
  {
    GuiPinIn<int> pin;
    Link(parameter, pin);
    EXPECT_EQ(parameter.Subscribers().size(), 1u);
  }
  EXPECT_FALSE(parameter.HasSubscribers());  // the converter left with its pin

  GuiPinIn<int> first, second;
  in_gui_converter<int, MetaData_none>* converter = Link(parameter, first);
  second.ConnectTo(converter);
  GuiPinOut<int> elsewhere;
  first.ConnectTo(&elsewhere);
  EXPECT_EQ(parameter.Subscribers().size(), 1u);  // one pin still observes it
  second.ConnectTo(&elsewhere);
  EXPECT_FALSE(parameter.HasSubscribers());

  // A link whose pin refuses the converter does not leave it behind.
  GuiPinIn<float> wrong_type;
  auto* orphan = new in_gui_converter<int, MetaData_none>();
  orphan->GetControl()->ConnectTo(&parameter);
  EXPECT_FALSE(wrong_type.ConnectTo(orphan));
  orphan->EndLinking();
  EXPECT_FALSE(parameter.HasSubscribers());
}

TEST(InGuiConverter, LastPinLeavingDuringItsOwnWalkDefersTheDelete) {
  ParameterValue<int, MetaData_none> parameter;
  auto first = std::make_unique<GuiPinIn<int>>();
  auto second = std::make_unique<GuiPinIn<int>>();
  in_gui_converter<int, MetaData_none>* converter = Link(parameter, *first);
  second->ConnectTo(converter);
  // Told of a parameter change, the first pin's owner drops both pins.
  struct Dropper : IGuiPinUpdateDelegate {
    std::unique_ptr<GuiPinIn<int>>* pins[2];
    void OnPinUpdate(int) override {
      pins[1]->reset();
      pins[0]->reset();
    }
  };
  auto* dropper = new Dropper;
  dropper->pins[0] = &first;
  dropper->pins[1] = &second;
  first->AddUpdateDelegate(dropper);
  parameter.SetValue(9, nullptr);
  EXPECT_EQ(first, nullptr);
  EXPECT_FALSE(parameter.HasSubscribers());  // AddressSanitizer watches the rest
}

TEST(InGuiConverter, EnumPinsAreIntsTheParameterIsShort) {
  ParameterValue<short, MetaData_enum> parameter;
  parameter.SetEnumList(u"A=0,B=1,C=2");
  parameter.SetValueSilent(1);
  GuiPinIn<int> pin;
  Link(parameter, pin);
  EXPECT_EQ(pin.GetValue(), 1);
  pin = 2;
  EXPECT_EQ(parameter.GetValue(), 2);
  parameter.SetValue(0, nullptr);
  EXPECT_EQ(pin.GetValue(), 0);

  // The same parameter through a splitter of int output pins.
  Readout<short, MetaData_enum> side;
  auto* splitter = new in_gui_splitter<short, MetaData_enum>();
  side.ConnectTo(splitter);
  GuiPinOut<int> out;
  out.SetValue(2, nullptr);
  EXPECT_TRUE(splitter->AddOutput(&out));
  EXPECT_EQ(side.GetValue(), 2);
  side.SetValue(1);
  EXPECT_EQ(out.GetValue(), 1);
}

TEST(InGuiSplitter, OnePinSetsTheOthersAndTellsTheParameterSideOnce) {
  Readout<float, MetaData_ranged<float>> side;
  auto* splitter = new in_gui_splitter<float, MetaData_ranged<float>>();
  side.ConnectTo(splitter);
  GuiPinOut<float> pins[3];
  int told[3] = {};
  for (int i = 0; i < 3; ++i) {
    pins[i].AddUpdateDelegate(new wvtest::UpdateCounter(&told[i]));
    EXPECT_TRUE(splitter->AddOutput(&pins[i]));
  }
  // The linking step reuses the splitter its observer already watches.
  EXPECT_EQ(side.GetFeature(), splitter);
  EXPECT_EQ(splitter->OutputCount(), 3);
  side.told = 0;
  told[0] = told[1] = told[2] = 0;

  pins[1].SetValue(7.0f, nullptr);
  EXPECT_EQ(side.told, 1);
  EXPECT_EQ(side.GetValue(), 7.0f);
  EXPECT_EQ(pins[0].GetValue(), 7.0f);
  EXPECT_EQ(pins[2].GetValue(), 7.0f);
  EXPECT_EQ(told[0], 1);
  EXPECT_EQ(told[1], 1);
  EXPECT_EQ(told[2], 1);

  side.SetValue(3.0f);
  EXPECT_EQ(pins[0].GetValue(), 3.0f);
  EXPECT_EQ(pins[1].GetValue(), 3.0f);
  EXPECT_EQ(side.told, 1);

  // Its metadata keeps the defaults.
  MetaData_ranged<float>* meta = splitter->GetMetaData();
  EXPECT_EQ(meta->GetMaximum(), 10.0f);
  EXPECT_EQ(meta->GetMinimum(), 0.0f);
  auto* text = new in_gui_splitter<std::u16string, MetaData_filename>();
  EXPECT_EQ(text->GetMetaData()->GetFileExtension(), u"");
  text->EndLinking();

  // A destroyed pin leaves its output unconnected; the others still follow.
  {
    GuiPinOut<float> short_lived;
    splitter->AddOutput(&short_lived);
  }
  side.SetValue(5.0f);
  EXPECT_EQ(pins[2].GetValue(), 5.0f);
  side.Disconnect();
  splitter->Unsubscribe(&side);  // the last observer leaves: the splitter goes with its outputs
  EXPECT_FALSE(pins[0].HasSubscribers());
}

}  // namespace
}  // namespace gui_adapters_test
