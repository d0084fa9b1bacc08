#pragma once
// Splitting, joining and trimming of strings. Every split form cuts at each
// separator byte; with keep_empty the empty pieces are delivered too (an
// empty text then gives one empty piece), without it they are dropped.

#include <cstdint>

#include "base/containers/array.h"
#include "base/containers/list.h"
#include "base/strings/string.h"

namespace base {

void split(const string_t& text, char separator, bool keep_empty, data::array_t<string_t>& pieces);
void split_to_list(const string_t& text, char separator, bool keep_empty,
                   data::list_t<string_t>& pieces);
// Any character of the NUL-terminated `separators` cuts the text.
void split_any_to_list(const string_t& text, const char* separators, bool keep_empty,
                       data::list_t<string_t>& pieces);

// The elements in list order with `separator` between each pair.
string_t join(const data::list_t<string_t>& elements, const string_t& separator);

// A copy without leading and trailing white space.
string_t trimmed(const string_t& text);

// Whether any byte of `text` is one of the `count` bytes at `set`.
bool contains_any_of(const string_t& text, const char* set, uint32_t count);

}  // namespace base
