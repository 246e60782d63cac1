// Enum-list texts: "range MIN,MAX" or comma-separated items "Text" / "Text=Value"; the iterator
// that walks them, the operations built on it, and the metadata kinds that typed values carry.
//
// Lists are parsed afresh on every call. Ranges are handled in closed form with 64-bit
// arithmetic, never walked entry by entry, so "range 0,2000000000" costs no more than "range 0,1".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/iterator.h"

struct enum_entry {
  int index = -1;  // -1 once the iteration is over
  int value = 0;
  std::u16string text;
};

class it_enum_list : public GenericIterator<enum_entry*> {
 public:
  explicit it_enum_list(std::u16string_view list);
  explicit it_enum_list(const char16_t* list);

  void First() override;
  void Next() override;
  bool IsDone() override { return entry_.index == -1; }
  enum_entry* CurrentItem() override { return &entry_; }

  bool SeekValue(int value);
  bool SeekIndex(int index);
  // The number of entries the text declares; see the notes in the source for how it can differ
  // from what iteration yields. Saturates to int.
  int GetCount() const;

  bool IsRange() const { return range_; }
  std::int64_t RangeMinimum() const { return minimum_; }
  std::int64_t RangeMaximum() const { return maximum_; }
  // The declared count without saturation.
  std::int64_t Count64() const;

 private:
  void SetRangeEntry(std::int64_t index);

  std::u16string list_;
  enum_entry entry_;
  bool range_ = false;
  std::int64_t minimum_ = 0;
  std::int64_t maximum_ = 0;
  std::size_t position_ = 0;
};

bool EnumListContains(std::u16string_view list, int value);
int ValidateEnumValue(std::u16string_view list, int value);

int EnumListFirstValue(std::u16string_view list);
int EnumListLastValue(std::u16string_view list);
std::u16string EnumValueToText(std::u16string_view list, int value);
float EnumValueToNormalized(std::u16string_view list, int value);
// x is clamped to 0..1 (NaN reads as 0); a position that finds no entry gives the first value.
int NormalizedToEnumValue(std::u16string_view list, float x);
bool EnumListsMatch(std::u16string_view a, std::u16string_view b);

// Boolean parameters' normalised position.
inline float BoolToNormalized(bool value) { return value ? 1.0f : 0.0f; }

// Value metadata. Field numbers are the parameter fields of pin descriptions.
class MetaData_none {
 public:
  // Answers -1 (no such field) and datatype 0 for every field.
  int GetFieldDatatype(int field, int* datatype) const;
  void GetField(int, std::vector<std::uint8_t>&) const {}
  void SetField(int, const void*, int) {}
};

class MetaData_enum {
 public:
  virtual ~MetaData_enum() = default;
  virtual std::u16string GetEnumList() const { return enum_list_; }
  virtual std::u16string GetEnumListText() const { return enum_list_; }
  // Stores a different text and calls OnMetaDataChanged; an equal text changes nothing.
  virtual void SetEnumList(std::u16string_view list);
  virtual void OnMetaDataChanged() {}
  // Field 7 ("EnumList") is text; every other field answers -1 and leaves the datatype alone.
  virtual int GetFieldDatatype(int field, int* datatype) const;

  // Field 7: the list's UTF-16 code units, two bytes each, no terminator. Other fields leave
  // `data` untouched.
  void GetField(int field, std::vector<std::uint8_t>& data) const;
  void SetField(int field, const void* data, int bytes);
  void SetEnumListText(std::u16string_view list) { SetEnumList(list); }
  void SetEnumListChars(const char16_t* list);
  bool NormalizedToValue(float x, int& value) const;
  float ValueToNormalized(int value) const { return EnumValueToNormalized(enum_list_, value); }
  int GetFirstValue() const { return EnumListFirstValue(enum_list_); }
  int GetLastValue() const { return EnumListLastValue(enum_list_); }

 protected:
  std::u16string enum_list_;
};

class MetaData_filename {
 public:
  virtual ~MetaData_filename() = default;
  virtual std::u16string GetFileExtension() const { return extension_; }
  virtual void OnMetaDataChanged() {}
  // Field 8 ("FileExtension") is text; every other field answers -1.
  virtual int GetFieldDatatype(int field, int* datatype) const;

  void GetField(int field, std::vector<std::uint8_t>& data) const;
  void SetField(int field, const void* data, int bytes);
  // Always notifies, even when the text is unchanged.
  void SetFileExtension(std::u16string_view extension);

 protected:
  std::u16string extension_;
};
