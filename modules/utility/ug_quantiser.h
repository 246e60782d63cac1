// "Quantiser": "Signal In" rounded to the nearest multiple of "Step Size" (halves upwards); steps
// of 1e-9 or less (0, negative, NaN) count as 1e-9, so nothing divides by less.
//
// Audio thread once open; never allocates.
#pragma once

#include <cmath>
#include <cstdint>

#include "modules/utility/ug_math_base.h"

// One sample: s := b above 1e-9 (the single-precision constant), else 1e-9; q := (a + s/2) / s
// rounded to a float; y := s x floor(q), the floor a float. The floor truncates through a 64-bit
// integer where that is exact, else (huge, infinite, NaN) it is std::floor.
inline float Quantise(float a, float b) noexcept {
  const float s = b > 1e-9f ? b : 1e-9f;
  const auto sd = static_cast<double>(s);
  const auto q = static_cast<float>((static_cast<double>(a) + sd * 0.5) / sd);
  float whole;
  if (std::fabs(q) < 4.0e15f) {
    whole = static_cast<float>(static_cast<std::int64_t>(q));
    if (whole > q) whole -= 1.0f;
    whole = std::copysign(whole, q);
  } else {
    whole = std::floor(q);
  }
  return static_cast<float>(sd * static_cast<double>(whole));
}

class ug_quantiser : public kit::Module<ug_quantiser, ug_math_base> {
 public:
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void ProcessBothStreaming(int offset, int count) override;
  void ProcessInput2Static(int offset, int count) override;
  void ProcessInput1Static(int offset, int count) override;
};
