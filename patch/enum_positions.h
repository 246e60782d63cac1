// The positions of an enum list's values on the normalised 0..1 scale, read once when the list
// is set so that automation on the audio thread converts without parsing or allocating. The
// answers are those of NormalizedToEnumValue and EnumValueToNormalized (engine/enum_list.h):
// positions count the entries the list declares, a range is kept in closed form.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class EnumPositions {
 public:
  // Set-up or a panel-driven change of the list: allocates.
  void Build(std::u16string_view list);
  // Audio thread; never allocates.
  int ToValue(float normalized) const;
  float ToNormalized(int value) const;
  // `value` held to the list: itself when the list has it (or has no entries: nothing to hold
  // to), else the nearest entry (the first of two as near, in the list's order).
  int Held(int value) const;

 private:
  bool range_ = false;
  std::int64_t minimum_ = 0;
  std::int64_t maximum_ = 0;
  std::int64_t declared_ = 0;  // the count the text declares
  std::vector<int> values_;    // the values iteration yields, in order
};
