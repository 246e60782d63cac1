/*
 * Build parses the list once into either range bounds or a vector of values, and the three const
 * conversions read only that state. Until Build runs, the declared count is 0, so both scale
 * conversions answer 0 and Held returns its input.
 */
#include "patch/enum_positions.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/enum_list.h"

void EnumPositions::Build(std::u16string_view list) {
  it_enum_list it(list);
  range_ = it.IsRange();
  minimum_ = it.RangeMinimum();
  maximum_ = it.RangeMaximum();
  declared_ = it.Count64();
  values_.clear();
  if (range_) return;
  for (it.First(); !it.IsDone(); it.Next()) values_.push_back(it.CurrentItem()->value);
}

int EnumPositions::ToValue(float x) const {
  // The negated test also turns NaN into 0, which a plain x < 0 would let through to the integer
  // cast.
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  if (declared_ == 0) return 0;
  auto index = static_cast<std::int64_t>(x * static_cast<float>(declared_));
  // With three entries, 0.5 gives index 1, while 1.0 gives 3 and is held to 2.
  index = std::clamp<std::int64_t>(index, 0, declared_ - 1);
  if (range_) {
    if (maximum_ < minimum_) return 0;
    return static_cast<int>(minimum_ + index);
  }
  // The declared count can exceed the values iterated; such positions fall back to the first
  // value.
  if (index >= static_cast<std::int64_t>(values_.size())) {
    return values_.empty() ? 0 : values_.front();
  }
  return values_[static_cast<std::size_t>(index)];
}

float EnumPositions::ToNormalized(int value) const {
  if (declared_ < 2) return 0.0f;
  std::int64_t index = -1;
  if (range_) {
    if (value < minimum_ || value > maximum_) return 0.0f;
    index = value - minimum_;
  } else {
    const auto it = std::find(values_.begin(), values_.end(), value);
    if (it == values_.end()) return 0.0f;
    index = it - values_.begin();
  }
  return static_cast<float>(index) / static_cast<float>(declared_ - 1);
}

int EnumPositions::Held(int value) const {
  if (range_) {
    if (maximum_ < minimum_) return value;
    return static_cast<int>(std::clamp<std::int64_t>(value, minimum_, maximum_));
  }
  if (values_.empty()) return value;
  int nearest = values_.front();
  std::int64_t distance = std::numeric_limits<std::int64_t>::max();
  for (const int entry : values_) {
    // Widening to 64 bits keeps the difference of extreme ints from overflowing.
    const std::int64_t far = std::abs(static_cast<std::int64_t>(entry) - value);
    if (far == 0) return value;
    if (far < distance) {
      distance = far;
      nearest = entry;
    }
  }
  return nearest;
}
