// The parameter interface's normalised positions and texts, by datatype, including positions
// outside 0..1, empty lists and very large ranges.
#include "document/generic_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/interface_object.h"

namespace generic_parameter_test {
namespace {

// Answers each query from constructor arguments, so one class can play any datatype. The sets
// member counts calls of SetValueFromText, which lets a test tell "nothing was written" from "the
// same text was written again".
class Parameter : public generic_parameter {
 public:
  Parameter(int datatype, std::u16string list, std::u16string value)
      : datatype_(datatype), list_(std::move(list)), value_(std::move(value)) {}
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return true; }
  bool IsNameEditable() override { return false; }
  bool IsValueEditable() override { return true; }
  std::u16string GetValueText() override { return value_; }
  void SetValueFromText(const std::u16string& text) override {
    value_ = text;
    ++sets;
  }
  std::u16string GetName() override { return u"P"; }
  void SetName(const std::u16string&) override {}
  int GetDatatype() override { return datatype_; }
  std::u16string GetEnumList() override { return list_; }
  std::u16string GetHint() override { return {}; }
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }
  int sets = 0;

 private:
  int datatype_;
  std::u16string list_;
  std::u16string value_;
};

constexpr const char16_t* kFive = u"One=1,Two,Three,Four,Five";

TEST(GenericParameter, EnumPositions) {
  struct Case {
    float x;
    const char16_t* value;  // set by SetNormalised
    const char16_t* text;   // GetTextAt
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{0.0f, u"1", u"One"},   {1.0f, u"5", u"Five"},  {0.5f, u"3", u"Three"},
                        {0.79f, u"4", u"Four"}, {1.5f, u"5", u"Five"},  {-2.0f, u"1", u"One"},
                        {nan, u"1", u"One"},    {1e30f, u"5", u"Five"}, {-1e30f, u"1", u"One"}};
  for (const Case& c : cases) {
    // Starts at "2", which no row expects, so a SetNormalised that wrote nothing would fail in
    // every row.
    Parameter p(DT_ENUM, kFive, u"2");
    p.SetNormalised(c.x);
    EXPECT_EQ(p.GetValueText(), c.value) << c.x;
    EXPECT_EQ(p.GetTextAt(c.x), c.text) << c.x;
  }
  // The reverse direction: value 5 belongs to the last entry and so maps to exactly 1.0. The range
  // comes from the entry values (1 to 5), not from indexes 0 to 4.
  Parameter p(DT_ENUM, kFive, u"5");
  EXPECT_EQ(p.GetNormalised(), 1.0f);
  EXPECT_EQ(p.GetDisplayText(), u"Five");
  EXPECT_EQ(p.GetRangeMinimum(), 1);
  EXPECT_EQ(p.GetRangeMaximum(), 5);
}

TEST(GenericParameter, EmptyListSelectsNothing) {
  // The stored "7" matches no entry, so the position and both range ends fall back to 0.
  Parameter p(DT_ENUM, u"", u"7");
  p.SetNormalised(0.5f);
  EXPECT_EQ(p.sets, 0);
  EXPECT_EQ(p.GetTextAt(1.0f), u"");
  EXPECT_EQ(p.GetNormalised(), 0.0f);
  EXPECT_EQ(p.GetRangeMinimum(), 0);
  EXPECT_EQ(p.GetRangeMaximum(), 0);
  Parameter backwards(DT_ENUM, u"range 5,1", u"0");  // counted, but yields no entry
  backwards.SetNormalised(1.0f);
  EXPECT_EQ(backwards.sets, 0);
}

TEST(GenericParameter, HugeRangeIsNotWalked) {
  // Both ends must be computed from the bounds; stepping through two billion entries would stall
  // the test.
  Parameter p(DT_ENUM, u"range 0,2000000000", u"0");
  p.SetNormalised(1.0f);
  EXPECT_EQ(p.GetValueText(), u"2000000000");
  EXPECT_EQ(p.GetTextAt(0.0f), u"0");
}

TEST(GenericParameter, BoolDoubleFloatAndText) {
  Parameter flag(DT_BOOL, u"", u"true");
  EXPECT_EQ(flag.GetNormalised(), 0.0f);  // only "1" counts as on
  EXPECT_EQ(flag.GetDisplayText(), u"false");
  // The switch point lies strictly above one half: 0.51 stores "1", while 0.5 below stores "0".
  flag.SetNormalised(0.51f);
  EXPECT_EQ(flag.GetValueText(), u"1");
  EXPECT_EQ(flag.GetNormalised(), 1.0f);
  EXPECT_EQ(flag.GetDisplayText(), u"true");
  flag.SetNormalised(0.5f);
  EXPECT_EQ(flag.GetValueText(), u"0");
  EXPECT_EQ(flag.GetTextAt(0.9f), u"true");
  EXPECT_EQ(flag.GetTextAt(std::nanf("")), u"false");

  // A value of 5 sits at 0.5, a scale of ten, yet GetTextAt(0.1) answers the current value "5" and
  // not "1": for this datatype the text does not follow the position.
  Parameter voltage(DT_DOUBLE, u"", u"5");
  EXPECT_FLOAT_EQ(voltage.GetNormalised(), 0.5f);
  EXPECT_EQ(voltage.GetTextAt(0.1f), u"5");

  // This datatype has no normalised position: reading gives 0 and writing is ignored, so sets
  // stays 0.
  Parameter number(DT_FLOAT, u"", u"5");
  EXPECT_EQ(number.GetNormalised(), 0.0f);
  number.SetNormalised(0.3f);
  EXPECT_EQ(number.sets, 0);
  EXPECT_EQ(number.GetDisplayText(), u"5");
}

// Keeps the data argument as an integer, because some codes carry a small number in the pointer
// instead of an address.
class ParameterWatcher : public Notifiable {
 public:
  std::vector<std::pair<int, std::intptr_t>> heard;
  void OnNotify(Notifier* sender, int code, void* data) override {
    heard.push_back({code, reinterpret_cast<std::intptr_t>(data)});
    // Code 8 arrives when the sender is being destroyed; detaching here leaves no entry for it in
    // Notifiers().
    if (code == 8) sender->Detach(this);
  }
};

TEST(GenericParameter, Notifications) {
  // Declared outside the block so that it outlives the parameter and hears the closing {8, 0}.
  // Change and refresh share code 31 and differ only in the data, 0 against 1.
  ParameterWatcher watcher;
  {
    Parameter p(DT_BOOL, u"", u"0");
    p.Attach(&watcher);
    p.NotifyValueChanged();
    p.NotifyValueRefresh();
    p.NotifyRangeChanged();
  }
  EXPECT_EQ(watcher.heard,
            (std::vector<std::pair<int, std::intptr_t>>{{31, 0}, {31, 1}, {37, 0}, {8, 0}}));
  EXPECT_TRUE(watcher.Notifiers().empty());
}

}  // namespace

}  // namespace generic_parameter_test
