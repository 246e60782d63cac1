/*
 * Splits a sample count by whole-number division, so long times stay exact.
 */
#include "modules/common/time_stamp.h"

#include <cmath>
#include <cstdint>

#include "platform/text/numbers.h"

std::size_t FormatTimeStamp(std::span<char> buffer, SampleTime time, float sample_rate) {
  const double whole = std::trunc(static_cast<double>(sample_rate));
  // NaN fails the first test and gives 1; the cap keeps the cast in range.
  const std::uint64_t rate =
      whole >= 1.0 ? (whole < 4e9 ? static_cast<std::uint64_t>(whole) : 4000000000u) : 1u;
  const auto t = static_cast<std::uint64_t>(time);
  const std::uint64_t seconds = t / rate;
  return wv::FormatTo(buffer, "%01d:%02d+%05d ", seconds / 60, seconds % 60, t % rate);
}
