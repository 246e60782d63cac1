/*
 * Checks the engine's small shared value helpers at their boundaries: a blob's storage and
 * equality, a logic threshold with hysteresis, 14-bit controller values and the table of
 * controller names. The tests are independent of one another. The name table is state of the whole
 * process, so the test that reads it builds it first.
 */
#include "engine/shared_values.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/enum_list.h"
#include "platform/text/codepage.h"

namespace shared_values_test {
namespace {

TEST(MpBlob, ValuesAndComparison) {
  MpBlob a;
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetData(), nullptr);
  const std::uint8_t bytes[] = {1, 2, 3};
  a.SetValueRaw(3, bytes);
  const std::uint8_t* block = a.GetData();
  const std::uint8_t other[] = {1, 2, 4};
  a.SetValueRaw(3, other);
  EXPECT_EQ(a.GetData(), block) << "same size keeps the block";
  EXPECT_TRUE(a.Equals(other, 3));

  // The copy must own its contents: b is written next, and a would change with it if the two
  // shared a block.
  MpBlob b = a;
  EXPECT_TRUE(a == b);
  b.SetValueRaw(3, bytes);
  EXPECT_TRUE(a != b) << "differs in the last byte";

  a.SetValueRaw(0, nullptr);
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_NE(a.GetData(), nullptr) << "size 0 still holds a block";
  EXPECT_TRUE(a == MpBlob());
  a.SetValueRaw(-5, bytes);
  EXPECT_EQ(a.GetSize(), 0) << "a negative size is 0";
}

TEST(LogicLevel, Hysteresis) {
  struct Case {
    bool state;
    float value;
    bool after;
  };
  // A low state rises just above 1/3 and a high state falls just below 1/6; at the exact bounds
  // the state stays put. So 0.17 keeps a high state and 0.16 ends it.
  const Case cases[] = {
      {false, 0.33f, false}, {false, 0.34f, true},        {true, 0.17f, true},
      {true, 0.16f, false},  {false, 1.0f / 3.0f, false}, {true, 1.0f / 6.0f, true},
  };
  for (const auto& c : cases) {
    bool state = c.state;
    EXPECT_EQ(UpdateLogicState(c.value, state), c.state != c.after) << c.value;
    EXPECT_EQ(state, c.after);
  }
}

TEST(Controllers, FourteenBitValues) {
  // Full scale is 127 * 128 = 16256, the high seven bits set and the low seven clear, so 8128 is
  // half.
  EXPECT_FLOAT_EQ(Value14ToFloat(16256), 1.0f);
  EXPECT_FLOAT_EQ(Value14ToFloat(8128), 0.5f);
  std::uint16_t v = 0x3F80;
  SetLsb7(v, 5);
  EXPECT_EQ(v, 0x3F85);
  v = 0x0005;
  SetMsb7(v, 127);
  EXPECT_EQ(v, 0x3F85);
  EXPECT_FALSE(IsVoiceAutomation(6));
  EXPECT_TRUE(IsVoiceAutomation(7));
}

TEST(Controllers, NamesBuiltOnceFromTheList) {
  std::vector<std::thread> threads;
  // Four threads may build at once; the names read after the joins must be as if one had.
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { BuildControllerNames(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(GetControllerName(0), u"0 - Bank Select");
  EXPECT_EQ(GetControllerName(3), u"3");
  EXPECT_EQ(GetControllerName(20), u"20");
  EXPECT_EQ(GetControllerName(64), u"64 - Hold Pedal");
  EXPECT_EQ(GetControllerName(99), u"98/99 - NRPN");
  EXPECT_EQ(GetControllerName(100), u"100");
  EXPECT_EQ(GetControllerName(101), u"100/101 - RPN");
  EXPECT_EQ(GetControllerName(127), u"127 - Polyphonic");
  EXPECT_EQ(GetControllerName(-1), u"");
  EXPECT_EQ(GetControllerName(128), u"");
  BuildControllerNames();
  EXPECT_EQ(GetControllerName(64), u"64 - Hold Pedal");
  // The list as an enum list: "<none>" is -1, then the controller numbers.
  EXPECT_EQ(EnumListFirstValue(kControllerEnumList), -1);
  EXPECT_EQ(EnumListLastValue(kControllerEnumList), 127);
  EXPECT_EQ(EnumValueToText(kControllerEnumList, 7), u"7 - Volume");
}

}  // namespace

}  // namespace shared_values_test
