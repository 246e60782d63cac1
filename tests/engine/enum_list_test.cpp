/*
 * Checks how enumeration lists are read, searched and mapped to positions from 0 to 1, and how the
 * metadata classes hold them. A list is either "range low,high" or comma-separated items with
 * optional "=value", where an item without a value takes the previous one plus 1. Walk runs the
 * iterator over a list and collects its entries for comparison; the other tests call the list
 * functions directly. The counted and the walked number of entries can differ, and several
 * expectations depend on that.
 */
#include "engine/enum_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/text/codepage.h"

namespace enum_list_test {
namespace {

struct Entry {
  int value;
  std::u16string text;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Walk(std::u16string_view list) {
  std::vector<Entry> entries;
  it_enum_list it(list);
  for (it.First(); !it.IsDone(); it.Next()) {
    EXPECT_EQ(it.CurrentItem()->index, static_cast<int>(entries.size()));
    entries.push_back({it.CurrentItem()->value, it.CurrentItem()->text});
    // Ends a walk that does not stop by itself, so it fails the comparison instead of hanging the
    // test.
    if (entries.size() > 1000) break;
  }
  return entries;
}

TEST(EnumList, Walks) {
  struct Case {
    const char16_t* list;
    std::vector<Entry> entries;
    int count;
  };
  // Each case gives the entries walked and, separately, the count reported. The keyword is
  // case-sensitive: "Range 1,2" is read as two plain items with the values 0 and 1.
  const Case cases[] = {
      {u"range 1,4", {{1, u"1"}, {2, u"2"}, {3, u"3"}, {4, u"4"}}, 4},
      {u"range 5", {{5, u"5"}}, 1},
      {u"range", {{0, u"0"}}, 1},  // no numbers: one entry, 0
      {u"range 3,1", {}, 3},       // maximum below minimum: counted, not walked
      {u"Range 1,2", {{0, u"Range 1"}, {1, u"2"}}, 2},
      {u"Learn=1, UnLearn, Edit...", {{1, u"Learn"}, {2, u"UnLearn"}, {3, u"Edit..."}}, 3},
      {u"None=10,0=0,1,2", {{10, u"None"}, {0, u"0"}, {1, u"1"}, {2, u"2"}}, 4},
      // The value after the largest counts on as a 32-bit value does: it wraps to the smallest.
      {u"a=2147483647,b", {{2147483647, u"a"}, {-2147483647 - 1, u"b"}}, 2},
      {u"Exponential=1,Linear,Decibel,Decibel (old)=0",
       {{1, u"Exponential"}, {2, u"Linear"}, {3, u"Decibel"}, {0, u"Decibel (old)"}},
       4},
      {u"=5,b", {{0, u"=5"}, {1, u"b"}}, 2},           // a leading '=' is part of the text
      {u"a,,b", {{0, u"a"}, {1, u""}, {2, u"b"}}, 3},  // empty item
      {u"a,b,", {{0, u"a"}, {1, u"b"}}, 3},            // trailing comma counted, not walked
      {u",a", {{0, u""}, {1, u"a"}}, 1},               // leading comma walked, not counted
      {u"x= 7,y=q", {{7, u"x"}, {0, u"y"}}, 2},  // value white space skipped; no digits give 0
      {u"", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wv::Utf16ToUtf8(c.list));
    EXPECT_EQ(Walk(c.list), c.entries);
    // The count is asked of a fresh iterator, without First() or a walk before it.
    EXPECT_EQ(it_enum_list(c.list).GetCount(), c.count);
  }
}

TEST(EnumList, Operations) {
  EXPECT_EQ(EnumListFirstValue(u"None=10,0=0,1,2,3,4,5,6,7"), 10);
  EXPECT_EQ(EnumListLastValue(u"None=10,0=0,1,2,3,4,5,6,7"), 7);
  // The lookup goes by value, not position: 0 finds the second item, while the first is None.
  EXPECT_EQ(EnumValueToText(u"None=10,0=0,1,2,3,4,5,6,7", 0), u"0");
  EXPECT_EQ(EnumValueToText(u"a,b", 5), u"");
  // A range turns the number itself into text, even 200, which lies outside 0 to 127.
  EXPECT_EQ(EnumValueToText(u"range 0,127", 200), u"200");
  EXPECT_EQ(EnumListFirstValue(u"range 3,1"), 0);
  EXPECT_EQ(EnumListLastValue(u"range 3,1"), 0);
  EXPECT_EQ(EnumListFirstValue(u""), 0);
  EXPECT_EQ(ValidateEnumValue(u"", 4), 0);
  // The list holds 3 and 4, so 4 is kept, while 9 is replaced by the first value, 3.
  EXPECT_EQ(ValidateEnumValue(u"a=3,b", 4), 4);
  EXPECT_EQ(ValidateEnumValue(u"a=3,b", 9), 3);
  EXPECT_TRUE(EnumListContains(u"range 1,16", 16));
  EXPECT_FALSE(EnumListContains(u"range 1,16", 17));

  it_enum_list range(u"range 1,16");
  // Indexes count from 0, so 15 is the last of the 16 entries and 16 is past the end.
  EXPECT_TRUE(range.SeekIndex(15));
  EXPECT_EQ(range.CurrentItem()->value, 16);
  EXPECT_FALSE(range.SeekIndex(16));
}

TEST(EnumList, NormalisedPositions) {
  EXPECT_FLOAT_EQ(EnumValueToNormalized(u"range 0,127", 127), 1.0f);
  EXPECT_EQ(NormalizedToEnumValue(u"range 0,127", 1.0f), 127);
  // 0.5 * 127 is 63.5, which rounds up to 64.
  EXPECT_EQ(NormalizedToEnumValue(u"range 0,127", 0.5f), 64);
  const char16_t* curve = u"Exponential=1,Linear,Decibel,Decibel (old)=0";
  // The position comes from the entry's index, not its value: 0 is the last of four entries, so 3
  // / 3, and 2 is the second, so 1 / 3. A value not in the list gives 0.
  EXPECT_FLOAT_EQ(EnumValueToNormalized(curve, 0), 1.0f);
  EXPECT_FLOAT_EQ(EnumValueToNormalized(curve, 2), 1.0f / 3.0f);
  EXPECT_EQ(EnumValueToNormalized(curve, 99), 0.0f);
  // With a single entry the divisor, the count less one, would be 0.
  EXPECT_EQ(EnumValueToNormalized(u"only", 0), 0.0f);
  EXPECT_EQ(NormalizedToEnumValue(u"", 0.5f), 0);

  // Hosts send positions outside 0..1 and NaN.
  struct Case {
    float x;
    int value;
  };
  // Positions below 0 and NaN give the first entry (value 1), those above 1 the last (value 0).
  const Case cases[] = {{-0.5f, 1},
                        {1.5f, 0},
                        {std::nanf(""), 1},
                        {std::numeric_limits<float>::infinity(), 0},
                        {-std::numeric_limits<float>::infinity(), 1}};
  for (const auto& c : cases) EXPECT_EQ(NormalizedToEnumValue(curve, c.x), c.value) << c.x;
  // A position past the entries that iteration yields gives the first value.
  EXPECT_EQ(NormalizedToEnumValue(u"a=4,b,", 1.0f), 4);
  // This range counts 3 entries but yields none, so there is no first value either and 0 comes
  // back.
  EXPECT_EQ(NormalizedToEnumValue(u"range 3,1", 0.9f), 0);
}

TEST(EnumList, HugeRangesAreClosedForm) {
  const auto start = std::chrono::steady_clock::now();
  const char16_t* huge = u"range 0,2000000000";
  EXPECT_EQ(it_enum_list(huge).GetCount(), 2000000001);
  EXPECT_EQ(EnumListLastValue(huge), 2000000000);
  EXPECT_EQ(NormalizedToEnumValue(huge, 1.0f), 2000000000);
  EXPECT_FLOAT_EQ(EnumValueToNormalized(huge, 1000000000), 0.5f);
  EXPECT_TRUE(EnumListsMatch(huge, huge));
  EXPECT_FALSE(EnumListsMatch(huge, u"range 0,1999999999"));
  const char16_t* widest = u"range -2147483648,2147483647";
  // The range has 2^32 values, so the count stops at the largest int. The position must not be
  // worked out from that count: -2147483648 + 2147483646 would end at -2 instead of the maximum.
  EXPECT_EQ(it_enum_list(widest).GetCount(), std::numeric_limits<int>::max());
  EXPECT_EQ(NormalizedToEnumValue(widest, 1.0f), std::numeric_limits<int>::max());
  EXPECT_EQ(NormalizedToEnumValue(widest, 0.0f), std::numeric_limits<int>::min());
  EXPECT_EQ(EnumValueToText(u"range 99999999999,1", 0), u"0");
  // The last step of a range ending at INT_MAX must not overflow.
  EXPECT_EQ(Walk(u"range 2147483646,2147483647").size(), 2u);
  EXPECT_FALSE(EnumListsMatch(huge, u"0,1,2"));
  // Generous for arithmetic on the two ends, but meant to catch code that steps through two
  // billion entries.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(EnumList, Matching) {
  // Matching compares the values and ignores the texts: 1,0 differs from 2,5, while a,b,c and
  // x,y,z both hold 0,1,2.
  EXPECT_FALSE(EnumListsMatch(u"On=1,Off=0", u"Regular=2, Fast=5"));
  EXPECT_TRUE(EnumListsMatch(u"a,b,c", u"x,y,z"));
  EXPECT_FALSE(EnumListsMatch(u"a,b", u"a,b,c"));
  EXPECT_TRUE(EnumListsMatch(u"range 0,2", u"a,b,c"));
  // Neither list yields an entry, so they match although their counts are 0 and 3.
  EXPECT_TRUE(EnumListsMatch(u"", u"range 3,1"));
}

struct CountingEnum : MetaData_enum {
  int changes = 0;
  void OnMetaDataChanged() override { ++changes; }
};

struct CountingFilename : MetaData_filename {
  int changes = 0;
  void OnMetaDataChanged() override { ++changes; }
};

TEST(MetaData, FieldsAndNotifications) {
  // 99 is a marker that shows whether a call wrote the datatype: MetaData_none sets it to 0 when
  // it refuses a field, the enum leaves it alone.
  int datatype = 99;
  EXPECT_EQ(MetaData_none().GetFieldDatatype(7, &datatype), -1);
  EXPECT_EQ(datatype, 0);

  CountingEnum e;
  e.SetEnumList(u"a,b");
  // Setting the same list again sends no second notification, unlike the file extension at the end
  // of this test.
  e.SetEnumList(u"a,b");
  EXPECT_EQ(e.changes, 1);
  datatype = 99;
  EXPECT_EQ(e.GetFieldDatatype(5, &datatype), -1);
  EXPECT_EQ(datatype, 99);
  EXPECT_EQ(e.GetFieldDatatype(7, &datatype), 0);
  EXPECT_EQ(datatype, 1);
  std::vector<std::uint8_t> bytes;
  e.GetField(7, bytes);
  // Three characters of two bytes each, with no terminator.
  EXPECT_EQ(bytes.size(), 6u);
  const char16_t list[] = u"x=5,y";
  // The size is in bytes: 10 covers the five characters without the terminator.
  e.SetField(7, list, 10);
  EXPECT_EQ(e.GetEnumList(), u"x=5,y");
  e.SetField(7, list, 3);  // an odd byte count takes whole characters only
  EXPECT_EQ(e.GetEnumList(), u"x");
  int value = 0;
  e.SetEnumList(u"x=5,y");
  // The entries are 5 and 6, and position 1 picks the last.
  EXPECT_TRUE(e.NormalizedToValue(1.0f, value));
  EXPECT_EQ(value, 6);

  CountingFilename f;
  EXPECT_EQ(f.GetFieldDatatype(5, &datatype), -1);
  EXPECT_EQ(f.GetFieldDatatype(8, &datatype), 0);
  f.SetFileExtension(u"wav");
  f.SetFileExtension(u"wav");
  EXPECT_EQ(f.changes, 2);
}

}  // namespace

}  // namespace enum_list_test
