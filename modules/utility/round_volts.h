// Rounding to whole volts for "Ceil" and "Floor". The input in volts (10 x) is moved by 6e-7 (the
// single-precision constant) towards the rounding direction's opposite, rounded to a whole
// number and scaled back by the single-precision 0.1, all in double and stored as a float: a
// value that missed a whole volt by a float rounding step is not pushed on to the next volt.
//
// Whole numbers come from truncation through a 64-bit integer, corrected by one and given the
// sign of the value (so a zero keeps its sign, as std::ceil and std::floor give it); values too
// large for that, infinities and NaN take std::ceil / std::floor. Nothing depends on the
// processor's rounding mode.
#pragma once

#include <cmath>
#include <cstdint>

namespace round_volts {
inline constexpr double kNudge = static_cast<double>(6e-7f);
inline constexpr double kTenth = static_cast<double>(0.1f);
inline constexpr double kExactLimit = 4.0e15;  // below 2^52: every double here is whole or not
}  // namespace round_volts

inline float CeilVolts(float x) noexcept {
  const double v = static_cast<double>(x) * 10.0 - round_volts::kNudge;
  double whole;
  if (std::fabs(v) < round_volts::kExactLimit) {
    whole = static_cast<double>(static_cast<std::int64_t>(v));
    if (whole < v) whole += 1.0;
    whole = std::copysign(whole, v);
  } else {
    whole = std::ceil(v);
  }
  return static_cast<float>(round_volts::kTenth * whole);
}

inline float FloorVolts(float x) noexcept {
  const double v = static_cast<double>(x) * 10.0 + round_volts::kNudge;
  double whole;
  if (std::fabs(v) < round_volts::kExactLimit) {
    whole = static_cast<double>(static_cast<std::int64_t>(v));
    if (whole > v) whole -= 1.0;
    whole = std::copysign(whole, v);
  } else {
    whole = std::floor(v);
  }
  return static_cast<float>(round_volts::kTenth * whole);
}
