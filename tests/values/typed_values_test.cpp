// Every value type and metadata kind: set, read back, text, raw bytes, normalise and back, null
// values and metadata refreshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "values/control.h"
#include "values/gui_pin_typed.h"
#include "values/null_values.h"
#include "values/value_from_text.h"
#include "values/variable.h"

namespace typed_values_test {
namespace {

// The blob takes the size first and the pointer second, the reverse of a pin's SetValueRaw.
MpBlob Blob(std::vector<std::uint8_t> bytes) {
  MpBlob blob;
  blob.SetValueRaw(static_cast<int>(bytes.size()), bytes.data());
  return blob;
}

// One value type: two distinct values, a text with what it reads as, its raw width.
template <typename T>
struct Sample;
// Leading blanks are skipped and reading stops at the first character that is no digit, so the
// text gives 42.
template <>
struct Sample<int> {
  static int A() { return -7; }
  static int B() { return 123456; }
  static constexpr const char16_t* kText = u"  42abc";
  static int FromText() { return 42; }
};
// Both samples are exact in binary, so comparing with == is sound. The text's exponent is read
// before the x ends the number: 1.5 times 10 is 15.
template <>
struct Sample<float> {
  static float A() { return 0.25f; }
  static float B() { return -3.5f; }
  static constexpr const char16_t* kText = u"1.5e1x";
  static float FromText() { return 15.0f; }
};
// 1e300 does not fit a float and 0.1 would lose digits in one, so a detour through float would
// show up in the comparisons.
template <>
struct Sample<double> {
  static double A() { return 0.1; }
  static double B() { return 1e300; }
  static constexpr const char16_t* kText = u" -2.25";
  static double FromText() { return -2.25; }
};
// A() has to differ from the type's empty value, false, or the first write in the echo test would
// be no change. B() may equal it.
template <>
struct Sample<bool> {
  static bool A() { return true; }
  static bool B() { return false; }
  static constexpr const char16_t* kText = u"3 apples";
  static bool FromText() { return true; }
};
template <>
struct Sample<std::u16string> {
  static std::u16string A() { return u"abc"; }
  static std::u16string B() { return u"ABC"; }  // letter case counts
  static constexpr const char16_t* kText = u"Hello";
  static std::u16string FromText() { return u"Hello"; }
};
// The two blobs have the same length and differ in the last byte only, so equality has to look at
// the whole content.
template <>
struct Sample<MpBlob> {
  static MpBlob A() { return Blob({1, 2, 3}); }
  static MpBlob B() { return Blob({1, 2, 4}); }
  static constexpr const char16_t* kText = u"01 02";
  static MpBlob FromText() { return MpBlob(); }  // a blob has no text form
};

template <typename T>
class TypedValue : public ::testing::Test {};
using ValueTypes = ::testing::Types<int, float, double, bool, std::u16string, MpBlob>;
// Runs each TYPED_TEST once per listed type. A type added to the list needs its own Sample
// specialisation, because the general template is only declared.
TYPED_TEST_SUITE(TypedValue, ValueTypes);

class Counter {
 public:
  int values = 0;
  int metas = 0;
};

template <typename T, typename M>
class CountingControl : public control_std<T, M> {
 public:
  // The counter is borrowed, and several controls may share one, so the totals are sums over all
  // of them.
  explicit CountingControl(Counter* counter) : counter_(counter) {}
  void OnValueChanged() override { ++counter_->values; }
  void OnMetaDataChanged() override { ++counter_->metas; }

 private:
  Counter* counter_;
};

TYPED_TEST(TypedValue, SetReadAndEchoRule) {
  using T = TypeParam;
  variable<T, MetaData_none> value;
  EXPECT_TRUE(value.GetValue() == T{});
  Counter counter;
  CountingControl<T, MetaData_none> writer(&counter), reader(&counter);
  ASSERT_TRUE(writer.ConnectTo(&value));
  ASSERT_TRUE(reader.ConnectTo(&value));
  // Starts counting after the connections are made, so that only the writes below are measured.
  counter = {};
  // The writer is the sender and is skipped, so the count goes to 1 through the reader alone.
  writer.SetValue(Sample<T>::A());
  EXPECT_TRUE(reader.GetValue() == Sample<T>::A());
  EXPECT_EQ(counter.values, 1);  // the reader only
  writer.SetValue(Sample<T>::A());
  EXPECT_EQ(counter.values, 1);  // no change
  // With no sender nobody is skipped: writer and reader both hear it, taking the count from 1 to
  // 3.
  value.SetValue(Sample<T>::B(), nullptr);
  EXPECT_EQ(counter.values, 3);
  EXPECT_TRUE(writer.GetValue() == Sample<T>::B());
}

TYPED_TEST(TypedValue, NullValueIgnoresEveryWrite) {
  using T = TypeParam;
  // One object is shared by the unconnected controls of this type and metadata, as the address
  // check below shows. A write that stuck would therefore appear in all of them.
  auto& null_value = NullVariable<T, MetaData_none>();
  null_value.SetValue(Sample<T>::A(), nullptr);
  null_value.SetValueAndNotifyAll(Sample<T>::A());
  null_value.SetValueSilent(Sample<T>::A());
  EXPECT_TRUE(null_value.GetValue() == T{});
  control_std<T, MetaData_none> unconnected;
  EXPECT_EQ(unconnected.GetFeature(), &null_value);
  unconnected.SetValue(Sample<T>::B());
  EXPECT_TRUE(unconnected.GetValue() == T{});
}

TYPED_TEST(TypedValue, FromText) {
  using T = TypeParam;
  T value = Sample<T>::A();
  ValueFromText(Sample<T>::kText, &value);
  // Blobs take a separate branch because the conversion leaves the target as it was, where other
  // types are overwritten even by an empty text.
  if constexpr (std::is_same_v<T, MpBlob>) {
    EXPECT_TRUE(value == Sample<T>::A());  // unchanged
  } else {
    EXPECT_TRUE(value == Sample<T>::FromText());
    ValueFromText(u"", &value);
    EXPECT_TRUE(value == T{});
  }
  // The cast is needed to name the value type, which a bare nullptr does not carry.
  ValueFromText(Sample<T>::kText, static_cast<T*>(nullptr));  // ignored
}

TYPED_TEST(TypedValue, RawBytesRoundTrip) {
  using T = TypeParam;
  GuiPinOut<T> out;
  out.SetValue(Sample<T>::A(), nullptr);
  void* data = nullptr;
  int size = -1;
  out.GetValueRaw(&data, &size, 0);
  ASSERT_NE(data, nullptr);
  GuiPinOut<T> copy;
  copy.SetValueRaw(data, size, 0);
  EXPECT_TRUE(copy.GetValue() == Sample<T>::A());
  std::free(data);

  // The empty value is still a real allocation.
  GuiPinOut<T> empty;
  empty.GetValueRaw(&data, &size, 0);
  EXPECT_NE(data, nullptr);
  std::free(data);
  // No bytes at all read as the type's empty value.
  copy.SetValueRaw(nullptr, 0, 0);
  // The copy held A() before, which differs from the empty value in each sample, so this shows
  // that a write of zero bytes does replace the old value.
  EXPECT_TRUE(copy.GetValue() == T{});
}

TEST(RawBytes, Widths) {
  struct Case {
    IGuiPin* pin;
    int datatype;
    int size;
  };
  GuiPinOut<int> i;
  GuiPinOut<float> f;
  GuiPinOut<double> d;
  GuiPinOut<bool> b;
  GuiPinOut<std::u16string> t;
  GuiPinOut<MpBlob> blob;
  t.SetValue(u"abc", nullptr);
  blob.SetValue(Blob({9, 8, 7, 6, 5}), nullptr);
  b.SetValue(true, nullptr);
  // Text counts two bytes per unit without a terminator, so "abc" gives 6; a blob gives its byte
  // count, here 5.
  const Case cases[] = {{&i, DT_INT, 4},  {&f, DT_FLOAT, 4}, {&d, DT_DOUBLE, 8},
                        {&b, DT_BOOL, 1}, {&t, DT_TEXT, 6},  {&blob, DT_BLOB, 5}};
  for (const Case& c : cases) {
    void* data = nullptr;
    int size = 0;
    c.pin->GetValueRaw(&data, &size, 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(c.pin->GetDatatype(), c.datatype);
    EXPECT_EQ(c.pin->GetDirection(), DR_OUT);
    std::free(data);
  }
}

TEST(RawBytes, ShortInputIsZeroExtendedAndBoolNormalises) {
  GuiPinOut<int> i;
  // Low byte first: 0x34 and 0x12 with two zero bytes added read as 0x00001234.
  const std::uint8_t two[] = {0x34, 0x12};
  i.SetValueRaw(two, 2, 0);  // never reads past the two bytes
  EXPECT_EQ(i.GetValue(), 0x1234);
  // Only the first four bytes belong to the int. The 0xFF bytes after them must not influence the
  // result, which is 1.
  const std::uint8_t eight[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  i.SetValueRaw(eight, 8, 0);
  EXPECT_EQ(i.GetValue(), 1);
  // A negative size counts as no bytes, so the 1 stored before is replaced by 0.
  i.SetValueRaw(eight, -3, 0);
  EXPECT_EQ(i.GetValue(), 0);

  GuiPinOut<double> d;
  const float one_byte = 0;
  d.SetValueRaw(&one_byte, 1, 0);
  EXPECT_EQ(d.GetValue(), 0.0);

  GuiPinOut<bool> b;
  const std::uint8_t odd = 0x7F;
  b.SetValueRaw(&odd, 1, 0);
  EXPECT_TRUE(b.GetValue());
  void* data = nullptr;
  int size = 0;
  b.GetValueRaw(&data, &size, 0);
  ASSERT_EQ(size, 1);
  EXPECT_EQ(*static_cast<std::uint8_t*>(data), 1);  // stored as 1, not 0x7F
  std::free(data);

  GuiPinOut<std::u16string> t;
  const char16_t abc[] = u"abc";
  // Seven bytes hold three whole units, 6 bytes, plus half of the terminator.
  t.SetValueRaw(abc, 7, 0);  // an odd last byte is dropped
  EXPECT_EQ(t.GetValue(), u"abc");
  // One byte holds no whole unit, so the text becomes empty instead of keeping "abc".
  t.SetValueRaw(abc, 1, 0);
  EXPECT_EQ(t.GetValue(), u"");
}

TEST(SetVariableFromText, ByDatatype) {
  variable<std::u16string, MetaData_none> text;
  variable<bool, MetaData_none> flag;
  variable<float, MetaData_none> number;
  variable<int, MetaData_none> integer;
  EXPECT_TRUE(SetVariableFromText(DT_TEXT, &text, u"on"));
  EXPECT_EQ(text.GetValue(), u"on");
  EXPECT_TRUE(SetVariableFromText(DT_BOOL, &flag, u"2"));
  EXPECT_TRUE(flag.GetValue());
  // The return value says that the datatype and the value's type matched, not that the text made
  // sense: it is true here although the flag ends up false.
  EXPECT_TRUE(SetVariableFromText(DT_BOOL, &flag, u"true"));  // no digits: false
  EXPECT_FALSE(flag.GetValue());
  EXPECT_TRUE(SetVariableFromText(DT_FLOAT, &number, u"0.5"));
  EXPECT_EQ(number.GetValue(), 0.5f);
  EXPECT_TRUE(SetVariableFromText(DT_INT, &integer, u"99999999999"));  // saturates
  EXPECT_EQ(integer.GetValue(), std::numeric_limits<int>::max());
  EXPECT_TRUE(SetVariableFromText(DT_INT, &integer, u"-99999999999"));
  EXPECT_EQ(integer.GetValue(), std::numeric_limits<int>::min());
  // Reading stops at the x after the leading 0. The integer held the minimum before, so the 0 is a
  // fresh write.
  EXPECT_TRUE(SetVariableFromText(DT_INT, &integer, u"0x10"));  // radix 10
  EXPECT_EQ(integer.GetValue(), 0);
  // A datatype outside the table, or a value of another type, is left alone.
  EXPECT_FALSE(SetVariableFromText(DT_DOUBLE, &integer, u"5"));
  // The datatype has to agree with the value's real type; an int text is not converted for a float
  // value, which keeps its 0.5.
  EXPECT_FALSE(SetVariableFromText(DT_INT, &number, u"5"));
  EXPECT_FALSE(SetVariableFromText(DT_INT, nullptr, u"5"));
  EXPECT_EQ(number.GetValue(), 0.5f);
}

TEST(ValueFromText, ShortKeepsTheLow16Bits) {
  short value = 0;
  // 65537 is 0x10001, whose low 16 bits are 1. A short wraps in this way, where the int values
  // above saturate.
  ValueFromText(u"65537", &value);
  EXPECT_EQ(value, 1);
  ValueFromText(u"-1", &value);
  EXPECT_EQ(value, -1);
}

TEST(MetaDataRanged, NormaliseAndBack) {
  struct Case {
    float minimum, maximum, x, value;
  };
  // The value is minimum + x * (maximum - minimum): for -1..1 and 0.5 that is -1 + 0.5 * 2 = 0.
  const Case cases[] = {{0, 10, 0.5f, 5}, {-1, 1, 0.5f, 0}, {0, 10, 1, 10}, {2, 4, 0, 2}};
  for (const Case& c : cases) {
    MetaData_ranged<float> range;
    range.SetMinimum(c.minimum);
    range.SetMaximum(c.maximum);
    // -99 lies outside all the ranges in the table, so a result that was never written cannot pass
    // for a right one.
    float value = -99;
    EXPECT_TRUE(range.NormalizedToValue(c.x, value));
    EXPECT_FLOAT_EQ(value, c.value);
    EXPECT_FLOAT_EQ(range.ValueToNormalized(value), c.x);
  }
  MetaData_ranged<int> ints;  // 0..10
  int v = 0;
  // 0.99 * 10 is 9.9, and the fraction is cut off, not rounded; only 1.0 reaches the maximum.
  ints.NormalizedToValue(0.99f, v);
  EXPECT_EQ(v, 9);  // truncated
  ints.NormalizedToValue(1.0f, v);
  EXPECT_EQ(v, 10);
  // The normalised scale is held to 0..1 (not a number: 0): its values lie in the range.
  for (const auto& [x, want] :
       {std::pair{2.0f, 10.0f}, std::pair{-1.0f, 0.0f}, std::pair{1e30f, 10.0f},
        std::pair{std::nanf(""), 0.0f}, std::pair{-std::numeric_limits<float>::infinity(), 0.0f}}) {
    float held = -99;
    MetaData_ranged<float>().NormalizedToValue(x, held);
    EXPECT_EQ(held, want) << x;
    ints.NormalizedToValue(x, v);
    // The int range has the same bounds, 0 and 10, so the expected floats serve for it too.
    EXPECT_EQ(v, static_cast<int>(want)) << x;
  }
  // Clamped: above 1 gives 1, below 0 or not a number 0; an empty range gives 1 above its
  // minimum and 0 otherwise.
  MetaData_ranged<float> range;
  EXPECT_EQ(range.ValueToNormalized(20), 1.0f);
  EXPECT_EQ(range.ValueToNormalized(-5), 0.0f);
  EXPECT_EQ(range.ValueToNormalized(std::nanf("")), 0.0f);
  // Both bounds are now 0, so the width is zero and cannot be divided by; the result depends only
  // on whether the value lies above the minimum.
  range.SetMaximum(0);
  EXPECT_EQ(range.ValueToNormalized(1), 1.0f);
  EXPECT_EQ(range.ValueToNormalized(0), 0.0f);
}

TEST(MetaDataRanged, DefaultsFieldsAndDatatype) {
  MetaData_ranged<float> range;
  EXPECT_EQ(range.GetMaximum(), 10.0f);
  EXPECT_EQ(range.GetMinimum(), 0.0f);
  int datatype = -1;
  EXPECT_EQ(range.GetFieldDatatype(7, &datatype), 0);
  EXPECT_EQ(datatype, DT_FLOAT);
  MetaData_ranged<int> ints;
  EXPECT_EQ(ints.GetFieldDatatype(5, &datatype), 0);
  EXPECT_EQ(datatype, DT_INT);

  const float low = -2.5f;
  range.SetField(FT_RANGE_LO, &low, 4);
  // Two of the four bytes a float needs: the field is left alone, which is why the maximum still
  // reads 10 below.
  range.SetField(FT_RANGE_HI, &low, 2);  // too short: ignored
  range.SetField(FT_ENUM_LIST, &low, 4);
  EXPECT_EQ(range.GetMinimum(), -2.5f);
  EXPECT_EQ(range.GetMaximum(), 10.0f);
  std::vector<std::uint8_t> bytes;
  range.GetField(FT_RANGE_LO, bytes);
  ASSERT_EQ(bytes.size(), 4u);
  float read = 0;
  std::memcpy(&read, bytes.data(), 4);
  EXPECT_EQ(read, -2.5f);
  // Emptied first, so that a field a range does not have is seen to add no bytes.
  bytes.clear();
  range.GetField(FT_ENUM_LIST, bytes);
  EXPECT_TRUE(bytes.empty());
}

TEST(MetaDataChanges, RefreshObserversOfTheOwningValue) {
  Counter counter;
  variable<short, MetaData_enum> choice;
  CountingControl<short, MetaData_enum> observer(&counter);
  observer.ConnectTo(&choice);
  counter = {};
  choice.SetEnumList(u"A,B,C");
  // One metadata change makes two callbacks: observers hear that the metadata changed and are also
  // told to refresh their value.
  EXPECT_EQ(counter.metas, 1);
  EXPECT_EQ(counter.values, 1);
  choice.SetEnumList(u"A,B,C");  // the same text: nothing
  EXPECT_EQ(counter.metas, 1);
  // Normalise and back through the list.
  int value = -1;
  // Three entries have the indices 0 to 2, so 1.0 maps to 2, and index 1 maps back to 1 / 2 = 0.5.
  EXPECT_TRUE(choice.GetMetaData()->NormalizedToValue(1.0f, value));
  EXPECT_EQ(value, 2);
  EXPECT_FLOAT_EQ(choice.GetMetaData()->ValueToNormalized(1), 0.5f);

  variable<std::u16string, MetaData_filename> file;
  CountingControl<std::u16string, MetaData_filename> file_observer(&counter);
  file_observer.ConnectTo(&file);
  counter = {};
  file.SetFileExtension(u"wav");
  file.SetFileExtension(u"wav");  // always notifies
  EXPECT_EQ(counter.metas, 2);

  variable<float, MetaData_ranged<float>> ranged;
  CountingControl<float, MetaData_ranged<float>> ranged_observer(&counter);
  ranged_observer.ConnectTo(&ranged);
  counter = {};
  // Setting a bound tells nobody by itself. The count of 1 below comes from the explicit call that
  // follows, so code that changes a range has to make that call.
  ranged.SetMaximum(5);
  ranged.OnMetaDataChanged();  // the holder of a range announces its change
  EXPECT_EQ(counter.metas, 1);
  EXPECT_EQ(counter.values, 1);
  EXPECT_EQ(ranged_observer.GetVariable()->GetMetaData()->GetMaximum(), 5.0f);

  variable<int, MetaData_none> plain;
  CountingControl<int, MetaData_none> plain_observer(&counter);
  plain_observer.ConnectTo(&plain);
  counter = {};
  plain.OnMetaDataChanged();
  EXPECT_EQ(counter.metas, 1);
}

TEST(MetaDataChanges, EnumListEdgesAreClamped) {
  variable<short, MetaData_enum> choice;  // empty list
  int value = -1;
  // An empty list has no valid index, but the result is still written: 0 replaces the -1.
  choice.GetMetaData()->NormalizedToValue(0.7f, value);
  EXPECT_EQ(value, 0);
  choice.SetEnumList(u"a,b");
  // Two entries make 1 the last index, and a scale of 5.0 is held there.
  choice.GetMetaData()->NormalizedToValue(5.0f, value);
  EXPECT_EQ(value, 1);
  choice.GetMetaData()->NormalizedToValue(-5.0f, value);
  EXPECT_EQ(value, 0);
  choice.GetMetaData()->NormalizedToValue(std::nanf(""), value);
  EXPECT_EQ(value, 0);
}

// The null values with metadata, as unconnected observers of those kinds see them: a range of
// 0..10, an empty enum list, an empty file extension; writes through the observer leave them so.
TEST(NullValues, WithMetadataKeepTheirInitialState) {
  BuildNullValues();
  control_std<float, MetaData_ranged<float>> ranged;
  ranged.SetValue(3.0f);
  EXPECT_EQ(ranged.GetValue(), 0.0f);
  // An unconnected control still gives a variable with metadata, so its range can be read before
  // anything is joined.
  EXPECT_EQ(ranged.GetVariable()->GetMetaData()->GetMaximum(), 10.0f);
  EXPECT_EQ(ranged.GetVariable()->GetMetaData()->GetMinimum(), 0.0f);

  control_std<short, MetaData_enum> listed;
  listed.SetValue(2);
  EXPECT_EQ(listed.GetValue(), 0);
  EXPECT_EQ(listed.GetVariable()->GetMetaData()->GetEnumList(), u"");

  control_std<std::u16string, MetaData_filename> file;
  file.SetValue(u"a.wav");
  EXPECT_EQ(file.GetValue(), u"");
  EXPECT_EQ(file.GetVariable()->GetMetaData()->GetFileExtension(), u"");

  control_std<bool, MetaData_none> flag;
  flag.SetValue(true);
  EXPECT_FALSE(flag.GetValue());
  // Reads and writes work without a connection, so IsConnected() is what tells the null value from
  // a real one holding false.
  EXPECT_FALSE(flag.IsConnected());
}

}  // namespace

}  // namespace typed_values_test
