#include "controls/envelope_text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/text/numbers.h"

namespace {

constexpr std::ptrdiff_t kNone = -1;

std::ptrdiff_t Find(std::u16string_view text, char16_t c) {
  const std::size_t at = text.find(c);
  return at == std::u16string_view::npos ? kNone : static_cast<std::ptrdiff_t>(at);
}

// `count` characters from `first`: a first before the text starts at 0, a count below 0 gives
// nothing, and the range stops at the text's end.
std::u16string_view Mid(std::u16string_view text, std::ptrdiff_t first, std::ptrdiff_t count) {
  if (first < 0) {
    count += first;
    first = 0;
  }
  if (count <= 0 || first >= static_cast<std::ptrdiff_t>(text.size())) return {};
  return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
}

float Number(std::u16string_view text, float lowest, float highest) {
  const double value = wv::ParseDouble(text).value;
  if (!std::isfinite(value)) return 0.0f;
  return static_cast<float>(
      std::clamp(value, static_cast<double>(lowest), static_cast<double>(highest)));
}

}  // namespace

EnvelopeShape ParseEnvelopeText(std::u16string_view text) {
  EnvelopeShape shape;
  std::u16string_view rest = text;
  while (!rest.empty() && shape.points.size() < kMaxSegmentTableEntries) {
    const std::ptrdiff_t open = Find(rest, u'(');
    const std::ptrdiff_t comma = Find(rest, u',');
    const std::ptrdiff_t close = Find(rest, u')');
    if (close <= 0) break;
    const float time = Number(Mid(rest, open + 1, comma - open - 1), 0.0f, kEnvelopeLongestTime);
    const float level = Number(Mid(rest, comma + 1, close - comma - 1), -1.0f, 1.0f);
    shape.points.push_back({time, level});
    if (rest.front() == u'S') shape.sustain_point = static_cast<int>(shape.points.size()) - 1;
    rest.remove_prefix(static_cast<std::size_t>(close) + 1);
  }
  return shape;
}

std::u16string PrintEnvelopeText(const EnvelopeShape& shape) {
  std::u16string text;
  for (std::size_t i = 0; i < shape.points.size(); ++i) {
    if (static_cast<int>(i) == shape.sustain_point) text += u'S';
    text += wv::FormatWide("(%f,%f)", static_cast<double>(shape.points[i].time),
                           static_cast<double>(shape.points[i].level));
  }
  return text;
}
