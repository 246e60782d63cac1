// "Voltage To List" on the module bench, at every host block and at 44.1 and 48 kHz: one table
// of lists and inputs against a model written from the module's rules (selection, hysteresis
// band, what is sent and when), the limits of the position, ranges in closed form; and through
// real design objects, the list of the input its output is wired to.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "document/line.h"
#include "document/plug.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "engine/ug_control.h"
#include "kit/module_kit.h"
#include "modules/values/ug_voltage_to_enum.h"
#include "modules/values/values_modules.h"
#include "tests/support/module_bench.h"
#include "tests/support/test_modules.h"

namespace voltage_to_list_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr char16_t kChannelList[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

// A design object that answers the list of the module's first enum output.
class ListDesign final : public IModuleDesignObject {
 public:
  explicit ListDesign(std::u16string list) : list_(std::move(list)) {}
  std::u16string GetTitle() const override { return u"Voltage To List"; }
  int GetHandle() const override { return 0; }
  std::atomic<bool>& RefreshPending() override { return pending_; }
  std::u16string GetPinEnumList(int direction, int datatype, int index) const override {
    return direction == DR_OUT && datatype == DT_ENUM && index == 0 ? list_ : u"";
  }

 private:
  std::u16string list_;
  std::atomic<bool> pending_{false};
};

struct Sent {
  SampleTime time;
  int value;
  bool operator==(const Sent&) const = default;
};
void PrintTo(const Sent& s, std::ostream* os) { *os << "{" << s.time << ", " << s.value << "}"; }

// The rules: position floor((count - 1) x v + 0.5) as a float, limited as a float to the list
// (NaN voltages select nothing); a value equal to the current one sends nothing and leaves the
// band; otherwise it is sent and the band is set around the position (the limited one when the
// position is infinite).
struct Model {
  explicit Model(std::vector<int> items) : values(std::move(items)) {}
  void Feed(SampleTime t, float x) {
    if (x < lower || x > upper) Select(t, x);
  }
  void Select(SampleTime t, float x) {
    if (values.empty() || std::isnan(x)) return;
    const float count = static_cast<float>(values.size());
    const float p = std::floor((count - 1.0f) * x + 0.5f);
    float limited = std::isnan(p) || p < 0.0f ? 0.0f : p;
    limited = std::min(limited, count - 1.0f);
    const int value = values[static_cast<std::size_t>(limited)];
    if (value == out) return;
    out = value;
    sent.push_back({t, value});
    const float position = std::isfinite(p) ? p : limited;
    const float s = 1.0f / std::max(count, 1.0f);
    const float third = s / 3.0f;
    lower = position == 0.0f ? -1e8f : s * position - third;
    upper = position >= std::max(count, 1.0f) - 1.0f ? 1e8f : s * (position + 1.0f) + third;
  }
  std::vector<int> values;
  float lower = 1e8f;
  float upper = 1e8f;
  int out = -32768;
  std::vector<Sent> sent;
};

// A module whose design answers `list`, with a recorder on "List Out".
struct Rig {
  Rig(int host_block, float rate, std::u16string list)
      : design(std::move(list)), bench(host_block, rate) {
    auto made = std::make_unique<ug_voltage_to_enum>();
    made->designObject = &design;
    module = wvtest::AddModule(bench.Root(), std::move(made));
    out = &bench.Record(module, u"List Out");
  }
  std::vector<Sent> SentValues() const {
    std::vector<Sent> sent;
    for (const auto& change : out->values) {
      sent.push_back({change.time, static_cast<int>(change.number)});
    }
    return sent;
  }
  ListDesign design;  // outlives the module
  ModuleBench bench;
  ug_voltage_to_enum* module = nullptr;
  Recorder* out = nullptr;
};

using Param = std::tuple<int, float>;  // host block, sample rate

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return "HostBlock" + std::to_string(std::get<0>(info.param)) + "_" +
         std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
}

class VoltageToListTest : public testing::TestWithParam<Param> {
 protected:
  int HostBlock() const { return std::get<0>(GetParam()); }
  float Rate() const { return std::get<1>(GetParam()); }
};

// Streaming inputs and held values, as one table: what is sent and when, against the model and
// as the rules promise it.
TEST_P(VoltageToListTest, SelectsByVoltageWithHysteresis) {
  constexpr int kSamples = 2400;
  struct Case {
    const char* name;
    std::u16string list;
    std::vector<int> items;
    std::function<float(SampleTime)> stream;         // null: held values
    std::vector<std::pair<SampleTime, float>> held;  // (time, value)
    std::vector<Sent> expected;                      // empty: the model alone decides
  };
  // Up from 0 to 1.2 over 1200 samples, then back down.
  auto up_down = [](SampleTime t) {
    const float u = static_cast<float>(t < 1200 ? t : 2400 - t) / 1000.0f;
    return u;
  };
  // The first sample above 0.5 + 1/6 going up, and below 0.5 - 1/6 coming down.
  SampleTime up = 0, down = 1200;
  while (!(up_down(up) > 0.5f * 1.0f + 0.5f / 3.0f)) ++up;
  while (!(up_down(down) < 0.5f * 1.0f - 0.5f / 3.0f)) ++down;
  const std::vector<int> tens = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  const Case cases[] = {
      {"two items switch above 6.667 V and back below 3.333 V",
       u"Off,On",
       {0, 1},
       up_down,
       {},
       {{0, 0}, {up, 1}, {down, 0}}},
      {"ten items at 5 V give the sixth",
       u"a,b,c,d,e,f,g,h,i,j",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       nullptr,
       {{0, 0.5f}},
       {{0, 5}}},
      {"negative and infinite voltages the first, above 10 V and +inf the last, NaN nothing",
       u"a=10,b=20,c=30,d=40,e=50,f=60,g=70,h=80,i=90,j=100",
       tens,
       nullptr,
       {{0, -0.5f}, {100, 1.5f}, {200, -kInf}, {300, kInf}, {400, kNaN}, {500, 0.5f}},
       {{0, 10}, {100, 100}, {200, 10}, {300, 100}, {500, 60}}},
      {"a NaN first selects nothing",
       u"a,b,c",
       {0, 1, 2},
       nullptr,
       {{0, kNaN}, {50, 0.3f}},
       {{50, 1}}},
      {"one item is sent once and never again",
       u"Only=7",
       {7},
       [](SampleTime t) { return 2.0f * std::sin(0.01f * static_cast<float>(t)); },
       {},
       {{0, 7}}},
      {"one item at +inf", u"Only=7", {7}, nullptr, {{0, kInf}, {30, -kInf}, {60, 0.2f}}, {{0, 7}}},
      {"the first selection is sent even when it is 0",
       u"Zero=0,One=1",
       {0, 1},
       nullptr,
       {{0, 0.0f}},
       {{0, 0}}},
      {"a repeated value sends nothing",
       u"a=3,b=3,c=5",
       {3, 3, 5},
       [](SampleTime t) { return t < 800    ? 0.0f
                                 : t < 1600 ? 0.5f
                                            : 0.8f; },
       {},
       {{0, 3}, {1600, 5}}},
      {"the channel list",
       kChannelList,
       {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       up_down,
       {},
       {}},
      {"an empty list sends nothing", u"", {}, up_down, {}, {}},
      {"a range whose maximum is below its minimum is empty", u"range 5,1", {}, up_down, {}, {}},
      {"a small range", u"range -3,4", {-3, -2, -1, 0, 1, 2, 3, 4}, up_down, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(HostBlock(), Rate(), c.list);
    Model model(c.items);
    if (c.stream) {
      rig.bench.Drive(rig.module, u"Signal in").Stream(c.stream);
      for (SampleTime t = 0; t < kSamples; ++t) model.Feed(t, c.stream(t));
    } else {
      wvtest::Driver& driver = rig.bench.Drive(rig.module, u"Signal in");
      for (const auto& [time, value] : c.held) {
        driver.Hold(value, time);
        model.Select(time, value);
      }
    }
    if (c.list == u"a=3,b=3,c=5") {
      // After 0.5 has landed on the current value again, the band is still the first one.
      rig.bench.Run(1000);
      EXPECT_EQ(rig.module->UpperBound(), (1.0f / 3.0f) * 1.0f + (1.0f / 3.0f) / 3.0f);
      EXPECT_EQ(rig.module->LowerBound(), -1e8f);
      rig.bench.Run(kSamples - 1000);
    } else {
      rig.bench.Run(kSamples);
    }
    EXPECT_EQ(rig.bench.Allocations(), 0);
    EXPECT_EQ(rig.SentValues(), model.sent);
    if (!c.expected.empty()) {
      EXPECT_EQ(rig.SentValues(), c.expected);
    }
    if (c.items.empty()) {
      EXPECT_TRUE(rig.SentValues().empty());
    }
    // Held inputs: the module sleeps between values.
    if (!c.stream) {
      EXPECT_FALSE(rig.bench.OnRunList(rig.module));
    }
  }
}

// "range 0,2000000000" is selected in closed form (value = minimum + index, as 16 bits) and never
// expanded.
TEST_P(VoltageToListTest, LongRangesAreSelectedByFormula) {
  Rig rig(HostBlock(), Rate(), u"range 0,2000000000");
  rig.bench.Drive(rig.module, u"Signal in").Hold(0.5).Hold(1.0, 100);
  rig.bench.Run(300);
  const VoltageToListItems* items = rig.module->Items();
  ASSERT_NE(items, nullptr);
  EXPECT_TRUE(items->range);
  EXPECT_TRUE(items->values.empty());
  EXPECT_EQ(items->count, 2000000001);
  // floor(2e9 x 0.5 + 0.5) in floats is 1e9; 1.0 gives the last representable position, 2e9.
  EXPECT_EQ(rig.SentValues(), (std::vector<Sent>{{0, static_cast<std::int16_t>(1000000000)},
                                                 {100, static_cast<std::int16_t>(2000000000)}}));
}

INSTANTIATE_TEST_SUITE_P(HostBlocksAndRates, VoltageToListTest,
                         testing::Combine(testing::ValuesIn(wvtest::kHostBlocks),
                                          testing::Values(44100.0f, 48000.0f)),
                         ParamName);

// A module type with the control pins, "Channel" first, as the panel controls have them.
class ChannelUser : public kit::Module<ChannelUser, ug_control> {
 public:
  static const kit::ModuleType kType;
};
const kit::ModuleType ChannelUser::kType{.id = u"VTL Channel User",
                                         .class_name = u"vtl channel user"};

// Through real design objects: "List Out" wired to the "Channel" input of another module reports
// that input's list, the run-time module made by the design object reads it while it is set up
// (its items are the 17 channel values, -1 first), and a voice copy shares them.
TEST(VoltageToListDesignTest, ItemsComeFromTheInputItIsWiredTo) {
  ModuleDatabase registry;
  RegisterValuesModules(registry);
  ASSERT_TRUE(kit::RegisterType<ChannelUser>(registry));
  ModuleBench bench(64);  // outlives the design objects, which unlink themselves from the module
  CUG source(registry.FindModule(u"Voltage To List"));
  CUG user(registry.FindModule(u"VTL Channel User"));
  IPlug* list_out = source.FindPlugByName(u"List Out");
  IPlug* channel = user.FindPlugByName(u"Channel");
  ASSERT_NE(list_out, nullptr);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(list_out->GetEnumList(), u"");
  {
    CLine2 line(list_out, channel);
    EXPECT_EQ(list_out->GetEnumList(), kChannelList);

    std::unique_ptr<ug_voltage_to_enum> made(
        dynamic_cast<ug_voltage_to_enum*>(source.CreateDspObject()));
    ASSERT_NE(made, nullptr);
    auto* module = wvtest::AddModule(bench.Root(), std::move(made));
    const VoltageToListItems* items = module->Items();
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->range);
    std::vector<int> values(items->values.begin(), items->values.end());
    std::vector<int> expected = {-1};
    for (int c = 0; c < 16; ++c) expected.push_back(c);
    EXPECT_EQ(values, expected);

    std::unique_ptr<ug_base> clone = module->Clone();
    auto* copy = dynamic_cast<ug_voltage_to_enum*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Items(), items);

    Recorder& out = bench.Record(module, u"List Out");
    bench.Drive(module, u"Signal in").Hold(0.0).Hold(1.0, 100);
    bench.Run(200);
    ASSERT_EQ(out.values.size(), 2u);
    EXPECT_EQ(out.values[0].number, -1);
    EXPECT_EQ(out.values[1].number, 15);
  }
  EXPECT_EQ(list_out->GetEnumList(), u"");
}

}  // namespace
}  // namespace voltage_to_list_test
