// "Text Entry" and "List Entry" on the module bench at every host block: each new "patchValue"
// reaches every input wired to the output exactly once, at its own sample; other pins send
// nothing; an output wired to nothing sends nothing; the modules sleep between values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/controls/controls_modules.h"
#include "modules/controls/ug_combobox.h"
#include "modules/controls/ug_text_entry.h"
#include "tests/support/module_bench.h"

namespace control_entry_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;

class ControlEntryTest : public testing::TestWithParam<int> {
 protected:
  ControlEntryTest() : bench(GetParam()) { RegisterControlsModules(bench.Registry()); }
  ModuleBench bench;
};

struct Sent {
  SampleTime time;
  double number;
  std::u16string text;
};

void ExpectSent(const Recorder& in, const std::vector<Sent>& expected) {
  ASSERT_EQ(in.values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(in.values[i].time, expected[i].time);
    EXPECT_EQ(in.values[i].number, expected[i].number);
    EXPECT_EQ(in.values[i].text, expected[i].text);
  }
}

// Two inputs on "Choice" each get every value once at its sample; "Appearance" and "Show Title On
// Panel" send nothing; the module is off the run list between values and the voice system's Sleep
// passes it by.
TEST_P(ControlEntryTest, ListEntrySendsEachChoiceOnce) {
  ug_base* list = bench.Add(u"List Entry");
  bench.Drive(list, u"patchValue").Hold(2).Hold(5, 100).Hold(-1, 230);
  bench.Drive(list, u"Appearance").Hold(0).Hold(5, 150);
  bench.Drive(list, u"Show Title On Panel").Hold(1).Hold(0, 160);
  Recorder& a = bench.Record(list, u"Choice");
  Recorder& b = bench.Record(list, u"Choice");
  bench.At(120, [list] { list->Sleep(); });
  bench.Run(120 + bench.SubBlock());
  EXPECT_FALSE(list->IsAsleep());
  EXPECT_FALSE(bench.OnRunList(list));
  bench.Run(230 + 2 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(list));
  EXPECT_EQ(bench.Allocations(), 0);
  for (const Recorder* in : {&a, &b}) {
    ExpectSent(*in, {{0, 2, {}}, {100, 5, {}}, {230, -1, {}}});
  }
}

// With "Choice" wired to nothing the values arrive and nothing is sent or disturbed.
TEST_P(ControlEntryTest, ListEntryWithAnUnwiredChoiceSendsNothing) {
  ug_base* list = bench.Add(u"List Entry");
  bench.Drive(list, u"patchValue").Hold(2).Hold(5, 100);
  bench.Run(100 + 2 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(list));
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_TRUE(bench.GuiMessages().empty());
}

// Texts short enough to travel inside the event and longer ones each reach both inputs once,
// at their samples; the empty text too. "Show Title On Panel" sends nothing.
TEST_P(ControlEntryTest, TextEntrySendsEachTextOnce) {
  ug_base* entry = bench.Add(u"Text Entry");
  const std::u16string longer = u"C:\\Samples\\Choir \u00e9t\u00e9 (take 2).wav";
  wvtest::Driver& text = bench.Drive(entry, u"patchValue");
  text.HoldText(u"ab").HoldText(longer, 90).HoldText(u"", 200);
  bench.Drive(entry, u"Show Title On Panel").Hold(1).Hold(0, 150);
  Recorder& a = bench.Record(entry, u"Text Out");
  Recorder& b = bench.Record(entry, u"Text Out");
  bench.Run(200 + 2 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(entry));
  for (const Recorder* in : {&a, &b}) {
    ExpectSent(*in, {{0, 0, u"ab"}, {90, 0, longer}, {200, 0, u""}});
  }
  // A later text reaches both inputs at its sample too.
  const SampleTime at = bench.Now() + 10;
  text.HoldText(u"short", at);
  bench.Run(200);
  EXPECT_EQ(a.values.back().text, u"short");
  EXPECT_EQ(b.values.back().time, at);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, ControlEntryTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace control_entry_test
