// The response curves of the VCA and the shared curve tables that the VCA, "Pan" and "X-Mix"
// read. A control value x (1.0 = 10 V) maps to a gain:
//
// - VcaTruncExpCurve, the truncated exponential: 1 - (1 - e^(-3 (1 - x))) / (1 - e^-3), 0 at
//   x = 0 and 1 at x = 1;
// - VcaDbCurve, the decibel law: 10^((x - 1) 3.8888888 / 2), 0 dB at 10 V and about 3.89 dB per
//   volt below it, with a quarter-sine taper below 1 V;
// - VcaDbCurveOld, the older decibel law: 10^f with f = 5 (x - 1), three times as steep below
//   f = -4 (2 V).
// Every intermediate result is a 32-bit float.
//
// The tables hold 514 entries each, entry i standing for x = i / 512 (entry 513 only for the
// interpolation at x = 1). They are shared by name in the instance's table registry (key -1:
// they do not depend on the sample rate) and filled by the first module that asks, so every
// module of an instance reads the same bits. ReadCurveTable is the inline read of the audio
// loops (the same arithmetic as ULookup::GetInterpolated), so that voices computed together in
// SIMD lanes can run it unchanged.
//
// The Build functions run while the engine is built (they allocate); the curves and the read run
// anywhere and never allocate.
#pragma once

class ug_base;
class ULookup;

inline constexpr int kCurveTableSize = 514;
inline constexpr char16_t kTruncExpCurveName[] = u"UVCA Trunc Exp Curve";
inline constexpr char16_t kDbCurveName[] = u"db Curve";
inline constexpr char16_t kDbCurveOldName[] = u"db Curve - old";

float VcaTruncExpCurve(float x);
float VcaDbCurve(float x);
float VcaDbCurveOld(float x);

// The module's shared table of that curve, filled when it is not yet; null when the module's
// engine has no shared tables.
ULookup* BuildTruncExpCurve(ug_base* module);
ULookup* BuildDbCurve(ug_base* module);
ULookup* BuildDbCurveOld(ug_base* module);

// The table read at x with linear interpolation, 512 steps per unit: x below 0 and NaN read
// entry 0, x above 1 reads the entry of 1. `table` holds kCurveTableSize entries.
inline float ReadCurveTable(const float* table, float x) {
  x = x > 0.0f ? x : 0.0f;
  x = x < 1.0f ? x : 1.0f;
  const float position = 512.0f * x;
  const int n = static_cast<int>(position);
  return table[n] + (table[n + 1] - table[n]) * (position - static_cast<float>(n));
}
