// Range metadata of typed values and ranged patch parameters: a maximum and a minimum of the
// value type (defaults 10 and 0).
//
// The range has no notifying setter: whoever holds the value writes the fields and then runs
// OnMetaDataChanged, which a typed value turns into a refresh of its observers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/interface_object.h"

template <typename T>
class MetaData_ranged {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, int>,
                "ranges exist for float and int values");

 public:
  virtual ~MetaData_ranged() = default;
  virtual void OnMetaDataChanged() {}
  // Stores the datatype of T and answers 0 for every field.
  virtual int GetFieldDatatype(int field, int* datatype) const {
    if (datatype != nullptr) *datatype = std::is_same_v<T, float> ? DT_FLOAT : DT_INT;
    return 0;
  }

  T GetMaximum() const { return maximum_; }
  T GetMinimum() const { return minimum_; }
  void SetMaximum(T value) { maximum_ = value; }
  void SetMinimum(T value) { minimum_ = value; }

  // min + (max - min) * x, truncated towards zero for int, with x held to 0..1 (not a number: 0),
  // so a value from the normalised scale always lies in the range. Always answers true.
  bool NormalizedToValue(float x, T& value) const {
    x = x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f);
    if constexpr (std::is_same_v<T, float>) {
      value = minimum_ + (maximum_ - minimum_) * x;
    } else {
      const double v = static_cast<double>(minimum_) +
                       (static_cast<double>(maximum_) - minimum_) * static_cast<double>(x);
      value = std::isnan(v)
                  ? minimum_
                  : static_cast<int>(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0));
    }
    return true;
  }
  // (v - min) / (max - min): above 1 gives 1; below 0 or not a number gives 0.
  float ValueToNormalized(T value) const {
    const double q =
        (static_cast<double>(value) - minimum_) / (static_cast<double>(maximum_) - minimum_);
    if (q > 1.0) return 1.0f;
    if (!(q >= 0.0)) return 0.0f;
    return static_cast<float>(q);
  }

  // Fields 5 (RangeMinimum) and 6 (RangeMaximum) as 4 bytes of T; other fields are ignored. A
  // write shorter than 4 bytes changes nothing.
  void SetField(int field, const void* data, int bytes) {
    if (data == nullptr || bytes < static_cast<int>(sizeof(T))) return;
    T value;
    std::memcpy(&value, data, sizeof(T));
    if (field == FT_RANGE_LO) minimum_ = value;
    if (field == FT_RANGE_HI) maximum_ = value;
  }
  // Fields 5 and 6: their 4 bytes; other fields leave `data` untouched.
  void GetField(int field, std::vector<std::uint8_t>& data) const {
    if (field != FT_RANGE_LO && field != FT_RANGE_HI) return;
    const T value = field == FT_RANGE_LO ? minimum_ : maximum_;
    data.resize(sizeof(T));
    std::memcpy(data.data(), &value, sizeof(T));
  }

 protected:
  T maximum_ = 10;
  T minimum_ = 0;
};
