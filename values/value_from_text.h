// Values from their text form (default texts of GUI pins and patch parameters), one overload per
// value type so that template code can write ValueFromText(text, &value).
//
// Numbers follow the C library's rules without the C locale: leading white space skipped, reading
// stops at the first character that does not fit, no digits give 0; integers are decimal and
// saturate to the 32-bit range. A null `out` is ignored.
#pragma once

#include <string>
#include <string_view>

#include "engine/shared_values.h"

class generic_feature;

void ValueFromText(std::u16string_view text, MpBlob* out);  // a blob has no text form: unchanged
void ValueFromText(std::u16string_view text, std::u16string* out);
void ValueFromText(std::u16string_view text, float* out);
void ValueFromText(std::u16string_view text, double* out);
void ValueFromText(std::u16string_view text, int* out);
void ValueFromText(std::u16string_view text, short* out);  // the low 16 bits of the integer
void ValueFromText(std::u16string_view text, bool* out);   // true when the integer is not 0

// A number a user typed into a readout or an edit: the leading number of the text (white space
// first, the rest ignored), as above. False, with `out` untouched, when no number starts the
// text or the number is not finite ("abc", an emptied field, "nan", "inf"): a typing slip is no
// value, and whoever reads it leaves its value as it was.
bool TypedNumber(std::u16string_view text, double* out);
// The same for a float: a number beyond a float's range is held to its largest (either sign), so
// what is stored stays finite.
bool TypedFloat(std::u16string_view text, float* out);
bool TypedInteger(std::u16string_view text, int* out);

// Sets a typed value (MetaData_none) from text by pin datatype, telling every observer:
// DT_TEXT the text, DT_BOOL a non-zero integer, DT_FLOAT a number, DT_INT an integer. Any other
// datatype, or a feature that is not a value of the datatype's type, is left alone; the answer
// says whether the value was set.
bool SetVariableFromText(int datatype, generic_feature* feature, std::u16string_view text);
