// The per-program stores of patch parameters, fixed-size and variable-size, through one table of
// sizing and writing cases run against both kinds.
#include "patch/patch_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace patch_storage_test {
namespace {

using Make = std::function<std::unique_ptr<PatchStorageBase>(int patches)>;

// `make` takes only the number of patches, so the shared tests needn't know that the fixed kind
// also wants a value size.
struct Kind {
  const char* name;
  Make make;
};

// The fixed kind gets a value size of 4 to match Put and Get. The names become part of the test
// names, so they may hold only letters, digits and underscores.
const Kind kKinds[] = {
    {"fixed", [](int n) { return std::make_unique<PatchStorageFixedSize>(n, 4); }},
    {"variable", [](int n) { return std::make_unique<PatchStorageVariableSize>(n); }},
};

// Four-byte values, so that both kinds take the same bytes.
bool Put(PatchStorageBase& s, int patch, std::uint32_t value) {
  // True means the stored bytes changed, not merely that the write was accepted.
  return s.SetValue(&value, 4, patch);
}
// The start value is returned when the patch has no data or a size other than 4, so a missing
// value can't pass for a stored 0.
std::uint32_t Get(const PatchStorageBase& s, int patch) {
  std::uint32_t value = 0xDEADBEEF;
  if (s.GetSize(patch) == 4 && s.GetData(patch) != nullptr)
    std::memcpy(&value, s.GetData(patch), 4);
  return value;
}

class StorageTest : public testing::TestWithParam<Kind> {};

TEST_P(StorageTest, GrowingShrinkingAndTheSameCountAgain) {
  const Make& make = GetParam().make;

  // 1 -> 128: every patch receives patch 0's value.
  auto s = make(1);
  ASSERT_TRUE(Put(*s, 0, 0x11223344));
  s->SetPatchCount(128);
  ASSERT_EQ(s->GetPatchCount(), 128);
  for (int p = 0; p < 128; ++p) ASSERT_EQ(Get(*s, p), 0x11223344u) << p;

  // The same count again keeps every value (texts and blobs included).
  ASSERT_TRUE(Put(*s, 7, 7));
  ASSERT_TRUE(Put(*s, 127, 127));
  s->SetPatchCount(128);
  EXPECT_EQ(Get(*s, 0), 0x11223344u);
  EXPECT_EQ(Get(*s, 7), 7u);
  EXPECT_EQ(Get(*s, 127), 127u);

  // 128 -> 1 keeps patch 0; the others are gone.
  s->SetPatchCount(1);
  ASSERT_EQ(s->GetPatchCount(), 1);
  EXPECT_EQ(Get(*s, 0), 0x11223344u);
  EXPECT_EQ(s->GetData(7), nullptr);
  EXPECT_EQ(s->GetSize(7), 0);

  // Counts outside 1..128 are clamped.
  s->SetPatchCount(0);
  EXPECT_EQ(s->GetPatchCount(), 1);
  s->SetPatchCount(500);
  EXPECT_EQ(s->GetPatchCount(), 128);
  // Growing fills from patch 0 again; nothing from before the shrink comes back.
  EXPECT_EQ(Get(*s, 100), 0x11223344u);
}

TEST_P(StorageTest, WritesOutsideThePatchesStoreNothing) {
  auto s = GetParam().make(4);
  ASSERT_TRUE(Put(*s, 3, 9));
  // Covers both sides of the range 0 to 3. For 1 << 30, a byte offset of patch * 4 is 2^32, which
  // would wrap to 0 in 32 bits and look like patch 0.
  for (int patch : {-1, 4, 127, 128, 1 << 30}) {
    EXPECT_FALSE(Put(*s, patch, 1)) << patch;
    EXPECT_EQ(s->GetData(patch), nullptr) << patch;
  }
  EXPECT_EQ(Get(*s, 3), 9u);
  EXPECT_FALSE(s->SetValue(nullptr, 4, 0)) << "bytes claimed without a pointer";
}

TEST_P(StorageTest, ChangesAreReportedOnlyForDifferentBytes) {
  auto s = GetParam().make(2);
  EXPECT_TRUE(Put(*s, 1, 5));
  EXPECT_FALSE(Put(*s, 1, 5)) << "the same bytes again";
  EXPECT_TRUE(Put(*s, 1, 6));
  EXPECT_EQ(Get(*s, 1), 6u);
}

TEST_P(StorageTest, DirtyBitsFollowTheCount) {
  auto s = GetParam().make(128);
  s->SetPatchDirty(5, true);
  s->SetPatchDirty(100, true);
  s->SetPatchDirty(128, true);  // outside: ignored
  EXPECT_TRUE(s->IsPatchDirty(5));
  EXPECT_TRUE(s->AnyDirty());
  // Shrinking to 50 must drop the mark of patch 100 for good, or it would reappear when the count
  // returns to 128.
  s->SetPatchCount(50);
  EXPECT_TRUE(s->IsPatchDirty(5));
  EXPECT_FALSE(s->IsPatchDirty(100));
  s->SetPatchCount(128);
  EXPECT_FALSE(s->IsPatchDirty(100)) << "patches beyond the old count start clean";
  s->SetPatchDirty(5, false);
  EXPECT_FALSE(s->AnyDirty());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, StorageTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return info.param.name; });

TEST(FixedStorageTest, TheBlockReadsZeroBeforeAnythingWritesIt) {
  PatchStorageFixedSize s(1, 4);
  std::uint32_t zero = 0;
  ASSERT_NE(s.GetData(0), nullptr);
  EXPECT_EQ(std::memcmp(s.GetData(0), &zero, 4), 0);
  s.SetPatchCount(128);  // patch 0 is copied everywhere
  for (int p = 0; p < 128; ++p) EXPECT_EQ(std::memcmp(s.GetData(p), &zero, 4), 0) << p;
  EXPECT_FALSE(s.SetValue(&zero, 4, 3)) << "zero is already stored";
}

// The size has to be checked before the bytes are compared or copied: comparing 4 bytes would read
// past the two-byte array, and storing 8 would run into patch 1.
TEST(FixedStorageTest, AValueOfAnotherSizeIsRefusedNeverOverRead) {
  PatchStorageFixedSize s(2, 4);
  const std::uint8_t two[2] = {1, 2};
  EXPECT_FALSE(s.SetValue(two, 2, 0));
  const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(s.SetValue(eight, 8, 0));
  EXPECT_EQ(Get(s, 0), 0u);
  EXPECT_EQ(s.GetSize(0), 4);
}

TEST(VariableStorageTest, TextsOfOtherLengthsAndEmptyValues) {
  PatchStorageVariableSize s(2);
  const std::u16string abc = u"abc";
  const std::u16string abcd = u"abcd";
  // HasValue tells a patch that was never written from one holding an empty value. GetData can't,
  // as it is null for an empty value too.
  EXPECT_FALSE(s.HasValue(0));
  EXPECT_TRUE(s.SetValue(nullptr, 0, 0)) << "the first value, even empty, is a change";
  EXPECT_TRUE(s.HasValue(0));
  EXPECT_FALSE(s.SetValue(nullptr, 0, 0));
  EXPECT_EQ(s.GetData(0), nullptr);
  EXPECT_TRUE(s.SetValue(abc.data(), 6, 1));
  // The first 6 bytes equal the stored "abc", so the length must be compared as well for this to
  // count as a change.
  EXPECT_TRUE(s.SetValue(abcd.data(), 8, 1)) << "a longer text starting with the stored one";
  EXPECT_EQ(s.GetSize(1), 8);
  EXPECT_FALSE(s.SetValue(abcd.data(), -1, 1));
  EXPECT_EQ(std::memcmp(s.GetData(1), abcd.data(), 8), 0);
}

}  // namespace
}  // namespace patch_storage_test
