// The library's string table: the texts that module types name by string-resource id (their
// display names and groups). Only the ids listed in string_table.cpp exist; every other id has
// no text.
//
// Any thread; the table is constant.
#pragma once

#include <string>

namespace wv {

// The text of a string-resource id, at most 100 characters; empty when the id has none.
std::u16string LoadResourceText(int id);

}  // namespace wv
