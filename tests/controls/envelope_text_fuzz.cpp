// libFuzzer target for the envelope editor's value text (built by scripts/fuzz, not by CMake): the
// bytes are read as UTF-16 (byte pairs) and as single-byte text. Every shape read has finite
// points within the limits (levels -1..1, times 0..999), at most the table's length, a sustain
// point that is one of its points or none; printed and read back it keeps its points and its
// sustain point; its table has finite, non-negative rates and ends with the terminating entry.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/envelope_text.h"

namespace {

void Check(const EnvelopeShape& shape) {
  if (shape.points.size() > kMaxSegmentTableEntries) std::abort();
  if (shape.sustain_point < -1 || shape.sustain_point >= static_cast<int>(shape.points.size())) {
    std::abort();
  }
  for (const EnvelopePoint& p : shape.points) {
    if (!std::isfinite(p.time) || !std::isfinite(p.level)) std::abort();
    if (p.time < 0.0f || p.time > kEnvelopeLongestTime || p.level < -1.0f || p.level > 1.0f) {
      std::abort();
    }
  }
  const EnvelopeShape again = ParseEnvelopeText(PrintEnvelopeText(shape));
  if (again.points.size() != shape.points.size() || again.sustain_point != shape.sustain_point) {
    std::abort();
  }
  for (std::size_t i = 0; i < shape.points.size(); ++i) {
    // Six decimals: within 1e-6 of the printed value, and floats round to 1e-6 of that.
    if (std::fabs(again.points[i].time - shape.points[i].time) > 1e-3f) std::abort();
    if (std::fabs(again.points[i].level - shape.points[i].level) > 1e-5f) std::abort();
  }
  const std::vector<ug_env_seg> table = BuildEnvelopeSegmentTable(shape);
  if (table.size() != shape.points.size() + 1) std::abort();
  for (const ug_env_seg& entry : table) {
    if (!std::isfinite(entry.rate) || entry.rate < 0.0f || !std::isfinite(entry.level)) {
      std::abort();
    }
  }
  const ug_env_seg& last = table.back();
  if (last.level != 0.0f || last.rate != 10.0f || last.kind != kSegmentLast) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    wide.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  Check(ParseEnvelopeText(wide));
  Check(ParseEnvelopeText(std::u16string(data, data + size)));
  return 0;
}
