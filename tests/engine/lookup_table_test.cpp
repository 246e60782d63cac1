// Shared tables: denormal-free values, interpolation that never reads outside the table, sharing
// by name and key, and wave tables that own their buffers alone.
#include "engine/lookup_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ug_base.h"
#include "engine/wv_audio_master.h"

namespace lookup_table_test {
namespace {

ULookup RampTable(int n) {
  ULookup t;
  t.SetSize(n);
  for (int i = 0; i < n; ++i) t.SetValue(i, static_cast<float>(i));
  return t;
}

TEST(LookupTableTest, SetValueFlushesTinyValues) {
  ULookup t;
  t.SetSize(3);
  t.SetValue(0, 1e-25f);
  t.SetValue(1, -1e-19f);
  t.SetValue(2, -1e-25f);
  EXPECT_EQ(t.GetValue(0), 0.0f);
  EXPECT_EQ(t.GetValue(1), -1e-19f);
  EXPECT_EQ(t.GetValue(2), 0.0f);
  t.SetValue(3, 5.0f);  // outside: ignored
  EXPECT_EQ(t.GetValue(3), 0.0f);
  EXPECT_EQ(t.GetValue(-1), 0.0f);
}

TEST(LookupTableTest, GetInterpolatedStaysInsideTheTable) {
  const ULookup t = RampTable(513);
  struct Case {
    float x;
    float expected;
  };
  const Case cases[] = {
      {0.5f, 256.0f},
      {-0.1f, 0.0f},
      {0.0f, 0.0f},
      {1.0f / 1024.0f, 0.5f},
      {1.0f, 512.0f},  // the end point
      {10.0f, 512.0f},
      {std::numeric_limits<float>::infinity(), 512.0f},
      {-std::numeric_limits<float>::infinity(), 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(t.GetInterpolated(c.x), c.expected) << c.x;
  ULookup empty;
  EXPECT_EQ(empty.GetInterpolated(0.5f), 0.0f);
  const ULookup one = RampTable(1);
  EXPECT_EQ(one.GetInterpolated(0.5f), 0.0f);
}

TEST(LookupTableTest, RegistrySharesByNameAndRefillsOnNewKey) {
  WvAudioMaster engine;
  ug_base a(&engine), b(&engine);
  ULookup* t = a.GetSharedLookup(u"db Curve", -1);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->initialised);
  t->SetSize(514);
  t->initialised = true;
  EXPECT_EQ(b.GetSharedLookup(u"db Curve", -1), t);
  EXPECT_TRUE(t->initialised);
  EXPECT_EQ(b.GetSharedLookup(u"db Curve", 48000), t);
  EXPECT_FALSE(t->initialised) << "a new key asks for a refill";
  EXPECT_NE(a.GetSharedLookup(u"Equal Power Curve", -1), t);
  // A name taken by a table of the other kind is not handed out as the wrong type.
  EXPECT_EQ(a.GetSharedLookupInteger(u"db Curve", -1), nullptr);
  ULookup_Integer* ints = a.GetSharedLookupInteger(u"Keys", -1);
  ASSERT_NE(ints, nullptr);
  ints->SetSize(2);
  ints->SetValue(1, 7);
  EXPECT_EQ(b.GetSharedLookupInteger(u"Keys", -1)->GetValue(1), 7);
  EXPECT_EQ(engine.GetLookupTables()->Count(), 3u);
  // Without an engine there is no registry.
  ug_base lone;
  EXPECT_EQ(lone.GetSharedLookup(u"db Curve", -1), nullptr);
}

// A wave table owns its samples alone: it cannot be copied, and a move hands the buffer over.
TEST(LookupTableTest, WavetableOwnsItsBufferAloneAndMoves) {
  static_assert(!std::is_copy_constructible_v<Uwavetable>);
  static_assert(!std::is_copy_assignable_v<Uwavetable>);
  Uwavetable table;
  table.SetSize(4);
  table.SetValue(2, 0.25f);
  table.SetValue(1, 1e-21f);
  table.SetValue(9, 1.0f);  // outside: ignored
  table.max_increment = 7;
  const float* buffer = table.data();
  std::vector<Uwavetable> bank;
  bank.push_back(std::move(table));
  bank.insert(bank.begin(), Uwavetable());  // the vector moves its elements
  EXPECT_EQ(bank[1].data(), buffer);
  EXPECT_EQ(table.data(), nullptr);
  EXPECT_EQ(bank[1].GetValue(2), 0.25f);
  EXPECT_EQ(bank[1].GetValue(1), 0.0f);
  EXPECT_EQ(bank[1].GetValue(9), 0.0f);
  EXPECT_EQ(bank[1].max_increment, 7u);
}

}  // namespace

}  // namespace lookup_table_test
