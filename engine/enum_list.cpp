/*
 * Walks a text that names integer values, either as a range with two limits or as comma-separated
 * items, and answers questions about it. The iterator holds one current entry, and an index of -1
 * means there is none; a walk begins with First. The free functions build an iterator for each
 * call, so they share nothing and parse the text anew. The metadata classes store such a text, or
 * a file extension, exchange it as raw bytes under a field number and report changes through
 * OnMetaDataChanged.
 */
#include "engine/enum_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/text/numbers.h"
#include "platform/text/wide_string.h"

namespace enum_list_cpp {
namespace {

constexpr std::u16string_view kRangeWord = u"range";

}  // namespace
}  // namespace enum_list_cpp

it_enum_list::it_enum_list(std::u16string_view list) : list_(list) {
  // Only the first five characters are compared, and by exact case: "Range 1,3" is read as two
  // ordinary items.
  range_ = list_.size() >= enum_list_cpp::kRangeWord.size() &&
           list_.compare(0, enum_list_cpp::kRangeWord.size(), enum_list_cpp::kRangeWord) == 0;
  if (range_) {
    const std::u16string_view rest =
        std::u16string_view(list_).substr(enum_list_cpp::kRangeWord.size());
    // Parsing stops at the comma, so "range 0,10" gives 0 here and 10 from the text after the
    // comma. Without a comma both limits are equal: "range 5" holds just 5.
    minimum_ = wv::ParseInt(rest, 10).value;
    const std::size_t comma = rest.find(u',');
    maximum_ = comma == std::u16string_view::npos ? minimum_
                                                  : wv::ParseInt(rest.substr(comma + 1), 10).value;
  }
}

it_enum_list::it_enum_list(const char16_t* list)
    : it_enum_list(list == nullptr ? std::u16string_view() : std::u16string_view(list)) {}

void it_enum_list::First() {
  // The state is set one step before the first entry and Next does the rest. For a list the value
  // starts at -1, so a first item without "=value" gets 0.
  entry_.index = -1;
  if (range_) {
    entry_.value = static_cast<int>(minimum_ - 1);
  } else {
    position_ = 0;
    entry_.value = -1;
  }
  Next();
}

// Builds the entry from its index alone, which lets the seeks on a range jump without walking. In
// "range 3,8" index 2 gives value 5 and text "5".
void it_enum_list::SetRangeEntry(std::int64_t index) {
  entry_.index = static_cast<int>(index);
  entry_.value = static_cast<int>(minimum_ + index);
  entry_.text = wv::FormatWide("%d", entry_.value);
}

void it_enum_list::Next() {
  if (range_) {
    // Work from the index so that the step past a maximum of INT_MAX cannot overflow.
    const std::int64_t index = static_cast<std::int64_t>(entry_.index) + 1;
    // In "range 1,3" the step to index 3 would give 4, past the maximum, and ends the walk.
    // Another Next would start over at index 0, so callers must stop once IsDone answers true.
    if (minimum_ + index > maximum_ || index > std::numeric_limits<int>::max()) {
      entry_.index = -1;
      return;
    }
    SetRangeEntry(index);
    return;
  }
  if (position_ >= list_.size()) {
    entry_.index = -1;
    return;
  }
  ++entry_.index;
  // An item without "=value" takes the previous value plus one, counting as a 32-bit value does
  // (after the largest comes the smallest): a list text is a design's, and may end on INT_MAX.
  entry_.value = static_cast<int>(static_cast<std::uint32_t>(entry_.value) + 1u);
  std::size_t end = list_.find(u',', position_);
  if (end == std::u16string::npos) end = list_.size();
  const std::u16string_view item = std::u16string_view(list_).substr(position_, end - position_);
  const std::size_t equals = item.find(u'=');
  std::u16string_view text = item;
  // An item that begins with "=" has no name to split off: its whole text is kept and the value
  // just counts on.
  if (equals != std::u16string_view::npos && equals > 0) {
    text = item.substr(0, equals);
    // A given value is also the base for the items after it: "a,b=5,c" yields 0, 5 and 6.
    entry_.value = wv::ParseInt(item.substr(equals + 1), 10).value;
  }
  entry_.text = wv::Trim(text);
  // Steps over the comma. After the last item this lands one past the end of the text, which is
  // why the end test above uses >=.
  position_ = end + 1;
}

bool it_enum_list::SeekValue(int value) {
  if (range_) {
    if (value < minimum_ || value > maximum_) {
      entry_.index = -1;
      return false;
    }
    SetRangeEntry(value - minimum_);
    return true;
  }
  // A list must be walked because its values can come in any order. Of entries with equal values
  // the first is found; a failed search leaves the iterator at its end.
  for (First(); !IsDone(); Next()) {
    if (entry_.value == value) return true;
  }
  return false;
}

bool it_enum_list::SeekIndex(int index) {
  if (range_) {
    // A negative index has to be refused here, since minimum_ + index alone would pass the test
    // against the maximum.
    if (index < 0 || minimum_ + index > maximum_) {
      entry_.index = -1;
      return false;
    }
    SetRangeEntry(index);
    return true;
  }
  for (First(); !IsDone(); Next()) {
    if (entry_.index == index) return true;
  }
  return false;
}

// The declared count: a range counts |max - min| + 1 even when max < min (and then yields
// nothing); a list counts one more than its commas after the first character, so a trailing
// comma is counted but yields no entry and a leading comma yields an empty entry that is not
// counted. The position conversions use this count as it stands.
std::int64_t it_enum_list::Count64() const {
  if (range_) return (maximum_ >= minimum_ ? maximum_ - minimum_ : minimum_ - maximum_) + 1;
  if (list_.empty()) return 0;
  return 1 + std::count(list_.begin() + 1, list_.end(), u',');
}

int it_enum_list::GetCount() const {
  // The full int range holds 4294967296 values, more than an int can count, so the answer stops at
  // INT_MAX. The conversions below use Count64 for that reason.
  return static_cast<int>(std::min<std::int64_t>(Count64(), std::numeric_limits<int>::max()));
}

bool EnumListContains(std::u16string_view list, int value) {
  it_enum_list it(list);
  return it.SeekValue(value);
}

// An unlisted value is replaced by the first entry, not the nearest: with "a=2,b=4", 3 becomes 2.
// An empty list gives 0.
int ValidateEnumValue(std::u16string_view list, int value) {
  if (EnumListContains(list, value)) return value;
  return EnumListFirstValue(list);
}

int EnumListFirstValue(std::u16string_view list) {
  it_enum_list it(list);
  it.First();
  return it.IsDone() ? 0 : it.CurrentItem()->value;
}

int EnumListLastValue(std::u16string_view list) {
  it_enum_list it(list);
  if (it.IsRange()) {
    // A range is answered from its limits, as walking it could take billions of steps; one with no
    // entries gives 0.
    return it.RangeMaximum() >= it.RangeMinimum() ? static_cast<int>(it.RangeMaximum()) : 0;
  }
  int last = 0;
  // This is the value of the last item, not the largest: "a=9,b=2" gives 2.
  for (it.First(); !it.IsDone(); it.Next()) last = it.CurrentItem()->value;
  return last;
}

std::u16string EnumValueToText(std::u16string_view list, int value) {
  it_enum_list it(list);
  // For a range the number is printed without checking the limits, so 9 in "range 1,3" still gives
  // "9". An unknown value in a list gives empty text.
  if (it.IsRange()) return wv::FormatWide("%d", value);
  return it.SeekValue(value) ? it.CurrentItem()->text : std::u16string();
}

float EnumValueToNormalized(std::u16string_view list, int value) {
  it_enum_list it(list);
  const std::int64_t n = it.Count64();
  // Fewer than two entries would make the divisor n - 1 zero or negative. With three entries the
  // results are 0, 0.5 and 1.
  if (n < 2 || !it.SeekValue(value)) return 0.0f;
  return static_cast<float>(it.CurrentItem()->index) / static_cast<float>(n - 1);
}

int NormalizedToEnumValue(std::u16string_view list, float x) {
  // Hosts send values outside 0..1 and NaN: clamp, NaN reading as 0.
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  it_enum_list it(list);
  const std::int64_t n = it.Count64();
  if (n == 0) return 0;
  // The span 0..1 is cut into n equal shares: with n = 3, 0.5 gives 1.5 and so index 1. An x of 1
  // gives 3, which the clamp brings back to 2, the last index.
  auto index = static_cast<std::int64_t>(x * static_cast<float>(n));
  index = std::clamp<std::int64_t>(index, 0, n - 1);
  if (it.IsRange()) {
    if (it.RangeMaximum() < it.RangeMinimum()) return 0;  // no entries: the first value is 0
    return static_cast<int>(it.RangeMinimum() + index);
  }
  // The count can exceed the entries: "a,b," counts 3, so x = 1 asks for index 2, which does not
  // exist, and the first value is used.
  if (index > std::numeric_limits<int>::max() || !it.SeekIndex(static_cast<int>(index))) {
    return EnumListFirstValue(list);
  }
  return it.CurrentItem()->value;
}

bool EnumListsMatch(std::u16string_view a, std::u16string_view b) {
  it_enum_list ia(a);
  it_enum_list ib(b);
  if (ia.IsRange() && ib.IsRange()) {
    // Two ranges walk in step exactly when they cover the same values.
    const bool a_empty = ia.RangeMaximum() < ia.RangeMinimum();
    const bool b_empty = ib.RangeMaximum() < ib.RangeMinimum();
    if (a_empty || b_empty) return a_empty == b_empty;
    return ia.RangeMinimum() == ib.RangeMinimum() && ia.RangeMaximum() == ib.RangeMaximum();
  }
  // A range against a list is walked: the list side ends within its text's length.
  ia.First();
  ib.First();
  // Only values are compared, never texts, so "a,b" matches "x,y" and also "range 0,1".
  while (!ia.IsDone() && !ib.IsDone()) {
    if (ia.CurrentItem()->value != ib.CurrentItem()->value) return false;
    ia.Next();
    ib.Next();
  }
  // If one side ends first, the other has entries left and the two do not match.
  return ia.IsDone() && ib.IsDone();
}

int MetaData_none::GetFieldDatatype(int, int* datatype) const {
  if (datatype != nullptr) *datatype = 0;
  return -1;
}

namespace enum_list_cpp {
namespace {

constexpr int kFieldEnumList = 7;
constexpr int kFieldFileExtension = 8;
constexpr int kDatatypeText = 1;

void TextToBytes(const std::u16string& text, std::vector<std::uint8_t>& data) {
  // The bytes are the UTF-16 code units in the machine's order, without a terminator: "ab" gives 4
  // bytes. The old content is replaced, and empty text leaves the vector empty.
  data.resize(text.size() * sizeof(char16_t));
  if (!text.empty()) std::memcpy(data.data(), text.data(), data.size());
}

std::u16string BytesToText(const void* data, int bytes) {
  std::u16string text;
  if (data == nullptr || bytes <= 0) return text;
  // An odd last byte is dropped: 5 bytes give 2 characters. A NUL among the bytes is kept as a
  // character.
  text.resize(static_cast<std::size_t>(bytes) / sizeof(char16_t));
  std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
  return text;
}

}  // namespace
}  // namespace enum_list_cpp

void MetaData_enum::SetEnumList(std::u16string_view list) {
  // Setting the same text again reports no change. Otherwise the text is stored first, so
  // OnMetaDataChanged already sees the new list.
  if (list == enum_list_) return;
  enum_list_ = std::u16string(list);
  OnMetaDataChanged();
}

int MetaData_enum::GetFieldDatatype(int field, int* datatype) const {
  // For an unknown field *datatype is left as it was, while MetaData_none sets it to 0.
  if (field != enum_list_cpp::kFieldEnumList) return -1;
  if (datatype != nullptr) *datatype = enum_list_cpp::kDatatypeText;
  return 0;
}

void MetaData_enum::GetField(int field, std::vector<std::uint8_t>& data) const {
  // Any other field leaves data untouched, so the caller cannot tell from the vector alone that
  // the field is unknown.
  if (field == enum_list_cpp::kFieldEnumList) enum_list_cpp::TextToBytes(enum_list_, data);
}

void MetaData_enum::SetField(int field, const void* data, int bytes) {
  if (field == enum_list_cpp::kFieldEnumList) SetEnumList(enum_list_cpp::BytesToText(data, bytes));
}

void MetaData_enum::SetEnumListChars(const char16_t* list) {
  SetEnumList(list == nullptr ? std::u16string_view() : std::u16string_view(list));
}

bool MetaData_enum::NormalizedToValue(float x, int& value) const {
  value = NormalizedToEnumValue(enum_list_, x);
  // Answers true even for an empty list, where value becomes 0.
  return true;
}

int MetaData_filename::GetFieldDatatype(int field, int* datatype) const {
  if (field != enum_list_cpp::kFieldFileExtension) return -1;
  if (datatype != nullptr) *datatype = enum_list_cpp::kDatatypeText;
  return 0;
}

void MetaData_filename::GetField(int field, std::vector<std::uint8_t>& data) const {
  if (field == enum_list_cpp::kFieldFileExtension) enum_list_cpp::TextToBytes(extension_, data);
}

void MetaData_filename::SetField(int field, const void* data, int bytes) {
  if (field == enum_list_cpp::kFieldFileExtension)
    SetFileExtension(enum_list_cpp::BytesToText(data, bytes));
}

void MetaData_filename::SetFileExtension(std::u16string_view extension) {
  // Unlike SetEnumList there is no comparison, so each call reports a change, even with the same
  // extension.
  extension_ = std::u16string(extension);
  OnMetaDataChanged();
}
