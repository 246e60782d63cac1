// The envelope editor's value text: one "(time,level)" group per point, in order, with "S"
// directly before the group of the sustain point, nothing between groups:
// "(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)" is the default shape.
//
// Reading takes groups while a ")" follows that is not the first character of the rest: the
// time is the text between the first "(" and the first ",", the level the text between that ","
// and the first ")" (a missing "(" or "," leaves what that rule finds, possibly nothing, read as
// a number; what does not read as a number is 0). A group the rest of the text starts with "S"
// for is the sustain point. Values that are not finite read as 0; levels are limited to -1..1
// and times to 0..999. At most kMaxSegmentTableEntries points are read.
//
// Any thread; allocates; reads in one pass over the text however long it is.
#pragma once

#include <string>
#include <string_view>

#include "modules/signal/envelope_segments.h"

inline constexpr float kEnvelopeLongestTime = 999.0f;

EnvelopeShape ParseEnvelopeText(std::u16string_view text);
std::u16string PrintEnvelopeText(const EnvelopeShape& shape);
