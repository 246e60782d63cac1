// Handles: registration conflicts, release, lookups of unknown handles, the registry's own
// seeded generator and handles drawn from a given seed.
#include "engine/unique_snowflake.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace unique_snowflake_test {
namespace {

TEST(SnowflakeRegistryTest, RegisterResolvesConflictsWithFreshHandles) {
  SnowflakeRegistry registry(42);
  UniqueSnowflake a, b, c;
  EXPECT_EQ(a.GetHandle(), -1);
  a.SetHandle(7);
  registry.Register(&a);
  EXPECT_EQ(a.GetHandle(), 7);
  b.SetHandle(7);
  EXPECT_TRUE(registry.IsTakenByOther(&b));
  registry.Register(&b);
  EXPECT_NE(b.GetHandle(), 7);
  EXPECT_GE(b.GetHandle(), 0);
  EXPECT_EQ(registry.Lookup(7), &a);
  EXPECT_EQ(registry.Lookup(b.GetHandle()), &b);
  registry.Register(&a);  // again under its own handle: nothing changes
  EXPECT_EQ(a.GetHandle(), 7);
  registry.Register(&c);  // no handle yet: gets one
  EXPECT_GE(c.GetHandle(), 0);
  EXPECT_EQ(registry.Count(), 3u);
}

TEST(SnowflakeRegistryTest, UnregisterReleasesOnlyItsOwnEntry) {
  SnowflakeRegistry registry(1);
  UniqueSnowflake a, impostor;
  registry.RegisterNew(&a);
  const int handle = a.GetHandle();
  impostor.SetHandle(handle);
  registry.Unregister(&impostor);
  EXPECT_EQ(impostor.GetHandle(), UniqueSnowflake::kReleased);
  EXPECT_EQ(registry.Lookup(handle), &a) << "another object's entry stays";
  registry.Unregister(&a);
  EXPECT_EQ(a.GetHandle(), -2);
  EXPECT_EQ(registry.Lookup(handle), nullptr);
  EXPECT_EQ(registry.Find(-4), nullptr);
  EXPECT_EQ(registry.Lookup(123456), nullptr) << "an unregistered handle answers null";
  registry.Remove(99);  // unknown: nothing happens
}

TEST(SnowflakeRegistryTest, EachRegistryHasItsOwnSeededGenerator) {
  SnowflakeRegistry x(5), y(5), z(6);
  std::vector<int> hx, hy, hz;
  std::set<int> distinct;
  for (int i = 0; i < 200; ++i) {
    UniqueSnowflake s;
    hx.push_back(x.NewHandle());
    hy.push_back(y.NewHandle());
    hz.push_back(z.NewHandle());
    EXPECT_GE(hx.back(), 0);
    distinct.insert(hx.back());
  }
  EXPECT_EQ(hx, hy) << "same seed, same handles";
  EXPECT_NE(hx, hz);
  EXPECT_GT(distinct.size(), 190u);
  // Handles drawn for registered objects never repeat.
  std::vector<UniqueSnowflake> objects(1000);
  std::set<int> handles;
  SnowflakeRegistry registry;
  for (auto& o : objects) {
    registry.RegisterNew(&o);
    handles.insert(o.GetHandle());
  }
  EXPECT_EQ(handles.size(), objects.size());
}

// Two registries of their own random generators holding the same handles give an object
// registered with the same seed the same handle, also when the seed's first handle is taken (the
// same next one of its sequence); the handle is one nobody else holds, and an earlier entry of
// the object goes.
TEST(SnowflakeRegistryTest, ASeededHandleIsTheSameInEveryRegistryHoldingTheSameHandles) {
  SnowflakeRegistry probe(1);
  UniqueSnowflake first_choice;
  probe.RegisterSeeded(&first_choice, 77);
  const int first = first_choice.GetHandle();
  ASSERT_GE(first, 0);
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "first handle taken" : "first handle free");
    SnowflakeRegistry one, two;  // seeded at random
    UniqueSnowflake holder_one, holder_two, a, b;
    if (taken) {
      holder_one.SetHandle(first);
      holder_two.SetHandle(first);
      one.Register(&holder_one);
      two.Register(&holder_two);
    }
    one.RegisterNew(&a);  // an earlier entry of the object
    const int earlier = a.GetHandle();
    one.RegisterSeeded(&a, 77);
    two.RegisterSeeded(&b, 77);
    EXPECT_EQ(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(a.GetHandle() == first, !taken);
    EXPECT_EQ(one.Lookup(a.GetHandle()), &a);
    if (earlier != a.GetHandle()) {
      EXPECT_EQ(one.Lookup(earlier), nullptr);
    }
    if (taken) {
      EXPECT_EQ(one.Lookup(first), &holder_one);
    }
  }
}

}  // namespace

}  // namespace unique_snowflake_test
