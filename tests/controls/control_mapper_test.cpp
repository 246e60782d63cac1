// The control mappers between a bitmap control and an enumeration parameter: next and previous
// buttons over lists and ranges, the selector over the whole list, and item switches.
#include "controls/control_mapper.h"

#include <gtest/gtest.h>

#include <chrono>

#include "controls/bmp_ctrl.h"
#include "engine/interface_object.h"
#include "platform/text/codepage.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_skin.h"

namespace wvtest {
namespace control_mapper_test {
namespace {

// An enumeration parameter whose value text and list are fields; it tells its watchers (31) of
// every write and records what the control showed while it did.
class ListParameter final : public generic_parameter {
 public:
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return true; }
  bool IsNameEditable() override { return false; }
  bool IsValueEditable() override { return true; }
  std::u16string GetValueText() override { return value; }
  void SetValueFromText(const std::u16string& text) override {
    value = text;
    ++writes;
    int changed = 1;
    Notify(31, &changed);
    if (control != nullptr) shown_during_change = control->Position();
  }
  std::u16string GetName() override { return u"List"; }
  void SetName(const std::u16string&) override {}
  int GetDatatype() override { return DT_ENUM; }
  std::u16string GetEnumList() override { return list; }
  std::u16string GetHint() override { return u"pick one"; }
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }

  std::u16string value;
  std::u16string list = u"A=0,B=1,C=2";
  int writes = 0;
  CMyBmpCtrl* control = nullptr;
  float shown_during_change = -1.0f;
};

class Mappers : public ::testing::Test {
 protected:
  void SetUp() override { UseTestSkin(); }
  // A shown control on the mapper over the parameter.
  control_mapper_bmc_enum* Make(int mode, std::u16string item, const char16_t* image) {
    auto* mapper = new control_mapper_bmc_enum(&parameter, mode, std::move(item));
    control = new CMyBmpCtrl(image, mapper);
    parameter.control = control;
    bench.background->AddOwnedChild(control);
    control->SetRect({10, 10, 40, 40});
    bench.Open();
    parameter.writes = 0;
    return mapper;
  }
  ListParameter parameter;
  PanelBench bench;
  CMyBmpCtrl* control = nullptr;
};

TEST_F(Mappers, ArrowsStepThroughListsAndRangesWrappingAndFromUnknownValues) {
  struct Case {
    int mode;
    const char16_t* list;
    const char16_t* value;
    const char16_t* after;
  };
  const Case cases[] = {
      {1, u"A=0,B=1,C=2", u"2", u"0"},
      {-1, u"A=0,B=1,C=2", u"0", u"2"},
      {1, u"A=0,B=1,C=2", u"1", u"2"},
      {-1, u"A=0,B=1,C=2", u"2", u"1"},
      {1, u"A=0,B=1,C=2", u"7", u"0"},   // unknown: the first
      {-1, u"A=0,B=1,C=2", u"7", u"2"},  // unknown: the last
      {1, u"range -3,3", u"0", u"1"},
      {-1, u"range -3,3", u"-3", u"3"},
      {1, u"range -3,3", u"9", u"-3"},
      // 2^31 values: computed from the bounds (a walk up to the value would hang the panel).
      {1, u"range 0,2147483647", u"2147483647", u"0"},
      {-1, u"range 0,2147483647", u"0", u"2147483647"},
      {1, u"range 0,2147483647", u"2147483000", u"2147483001"},
      // The walk ends after 2^31 entries, at -1: 2147483647 is no entry of it.
      {-1, u"range -2147483648,2147483647", u"2147483647", u"-1"},
      {1, u"range -2147483648,2147483647", u"-2", u"-1"},
  };
  auto* mapper = Make(control_mapper_bmc_enum::kNext, {}, u"arrow_right");
  auto* previous = new control_mapper_bmc_enum(&parameter, control_mapper_bmc_enum::kPrevious, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << wv::Utf16ToUtf8(c.value));
    parameter.list = c.list;
    parameter.value = c.value;
    const auto started = std::chrono::steady_clock::now();
    (c.mode == 1 ? static_cast<control_mapper_bmc*>(mapper) : previous)->SetPosition(1.0f);
    EXPECT_EQ(parameter.value, c.after);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    // A release changes nothing.
    const int writes = parameter.writes;
    mapper->SetPosition(0.0f);
    previous->SetPosition(0.0f);
    EXPECT_EQ(parameter.writes, writes);
    EXPECT_EQ(parameter.value, c.after);
  }
  delete previous;
  // An arrow shows nothing of the value.
  EXPECT_EQ(mapper->GetPosition(), 0.0f);
  EXPECT_EQ(mapper->GetHint(), u"pick one");
}

TEST_F(Mappers, AClickOnTheNextArrowStepsTheParameter) {
  parameter.value = u"1";
  Make(control_mapper_bmc_enum::kNext, {}, u"arrow_right");
  bench.screen.Click(wv::win::MouseButton::kLeft, bench.At(15, 15));
  EXPECT_EQ(parameter.value, u"2");
  EXPECT_EQ(parameter.writes, 1) << "the release changes nothing";
}

TEST_F(Mappers, SelectorShowsTheIndexAndExactlyThePositionItWasGiven) {
  parameter.value = u"1";
  auto* mapper = Make(control_mapper_bmc_enum::kSelector, {}, u"switch_rotary");
  EXPECT_FLOAT_EQ(mapper->GetPosition(), 0.5f);
  EXPECT_FLOAT_EQ(control->Position(), 50.0f);
  mapper->SetPosition(1.0f);
  EXPECT_EQ(parameter.value, u"2");
  // 0.4 selects B (index 1) and the control shows 0.4 while the change is told, 0.5 after.
  mapper->SetPosition(0.4f);
  EXPECT_EQ(parameter.value, u"1");
  EXPECT_FLOAT_EQ(parameter.shown_during_change, 40.0f);
  EXPECT_FLOAT_EQ(mapper->GetPosition(), 0.5f);
  // One item: position 0.
  parameter.list = u"Only=5";
  parameter.value = u"5";
  EXPECT_EQ(mapper->GetPosition(), 0.0f);
  // A value not in the list: 0.
  parameter.list = u"A=0,B=1,C=2";
  parameter.value = u"9";
  EXPECT_EQ(mapper->GetPosition(), 0.0f);
}

TEST_F(Mappers, SwitchShowsOneOnlyForItsExactTextAndSetsItOnAPress) {
  parameter.value = u"B";
  auto* mapper = Make(control_mapper_bmc_enum::kNext, u"B", u"led");
  EXPECT_EQ(mapper->GetPosition(), 1.0f);
  EXPECT_FLOAT_EQ(control->Position(), 100.0f);
  for (const char16_t* other : {u"b", u"B ", u" B", u"A"}) {
    parameter.SetValueFromText(other);
    EXPECT_EQ(mapper->GetPosition(), 0.0f) << "case-sensitive, no trimming";
    EXPECT_EQ(control->Position(), 0.0f);
  }
  parameter.writes = 0;
  mapper->SetPosition(0.0f);
  EXPECT_EQ(parameter.writes, 0) << "a release changes nothing";
  mapper->SetPosition(1.0f);
  EXPECT_EQ(parameter.value, u"B");
  EXPECT_EQ(control->Position(), 100.0f);
}

}  // namespace
}  // namespace control_mapper_test
}  // namespace wvtest
