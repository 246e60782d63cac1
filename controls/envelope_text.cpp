#include "controls/envelope_text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/text/numbers.h"

namespace envelope_text_cpp {
namespace {

constexpr std::ptrdiff_t kNone = -1;

// The first `c` of what remains of a text read from the front. The last position found is kept
// until the front passes it, so each character is searched once however many groups are read.
class NextOf {
 public:
  NextOf(std::u16string_view text, char16_t c) : text_(text), c_(c), at_(text.find(c)) {}
  // The position of the first `c` at or after `start`, counted from `start`; kNone for none.
  std::ptrdiff_t From(std::size_t start) {
    if (at_ != std::u16string_view::npos && at_ < start) at_ = text_.find(c_, start);
    return at_ == std::u16string_view::npos ? kNone : static_cast<std::ptrdiff_t>(at_ - start);
  }

 private:
  std::u16string_view text_;
  char16_t c_;
  std::size_t at_;
};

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

// Whether `c` can be part of what strtod reads as a finite number (spaces, sign, digits, point,
// exponent, hexadecimal digits and prefix, and the letters of "inf" and "nan").
bool MayBeNumber(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c == u'.' || c == u'+' || c == u'-' || c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Only the front of `text` that may be a number is read: the reading stops at the first other
// character anyway (a "nan(...)" reads as not finite either way), and a long text behind it is
// not copied for each group.
float Number(std::u16string_view text, float lowest, float highest) {
  std::size_t length = 0;
  while (length < text.size() && MayBeNumber(text[length])) ++length;
  const double value = wv::ParseDouble(text.substr(0, length)).value;
  if (!std::isfinite(value)) return 0.0f;
  return static_cast<float>(
      std::clamp(value, static_cast<double>(lowest), static_cast<double>(highest)));
}

}  // namespace
}  // namespace envelope_text_cpp

EnvelopeShape ParseEnvelopeText(std::u16string_view text) {
  EnvelopeShape shape;
  envelope_text_cpp::NextOf open_of(text, u'('), comma_of(text, u','), close_of(text, u')');
  // A time text that reaches past the group's ")" stays the same for the groups up to its "(":
  // it is read once.
  std::u16string_view time_text;
  float time = 0.0f;
  std::size_t start = 0;
  while (start < text.size() && shape.points.size() < kMaxSegmentTableEntries) {
    const std::u16string_view rest = text.substr(start);
    const std::ptrdiff_t open = open_of.From(start);
    const std::ptrdiff_t comma = comma_of.From(start);
    const std::ptrdiff_t close = close_of.From(start);
    if (close <= 0) break;
    const std::u16string_view this_time = envelope_text_cpp::Mid(rest, open + 1, comma - open - 1);
    if (shape.points.empty() || this_time.data() != time_text.data() ||
        this_time.size() != time_text.size()) {
      time = envelope_text_cpp::Number(this_time, 0.0f, kEnvelopeLongestTime);
      time_text = this_time;
    }
    const float level = envelope_text_cpp::Number(
        envelope_text_cpp::Mid(rest, comma + 1, close - comma - 1), -1.0f, 1.0f);
    shape.points.push_back({time, level});
    if (rest.front() == u'S') shape.sustain_point = static_cast<int>(shape.points.size()) - 1;
    start += static_cast<std::size_t>(close) + 1;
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
