// The null values of the typed values (variable.h's NullVariable), built together.
#pragma once

// Builds the null value of every (T, M) that typed observers use: bool, int, short, float,
// double, text, blob (MetaData_none), float with a range (0..10), short with an enum list and
// text with a file name. Registration calls it before any design or panel object exists: every
// null value is complete before any observer is made.
void BuildNullValues();
