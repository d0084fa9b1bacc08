#pragma once
// The line form shared by the translation and link texts: lines separated by
// CR, LF or any run of them, each split at its first "=" into a trimmed name
// and the text after the "=" as written.

#include "base/containers/list.h"
#include "base/strings/string.h"
#include "base/strings/text_split.h"

namespace base {

// The non-empty lines of a text, in order.
inline data::list_t<string_t> text_lines(const string_t& text) {
  data::list_t<string_t> lines;
  split_any_to_list(text, "\r\n", false, lines);
  return lines;
}

// False when the line holds no "=".
inline bool split_text_line(const string_t& line, string_t& name, string_t& rest) {
  uint32_t equals = line.find("=");
  if (equals == string_t::npos) return false;
  name = trimmed(line.substr(0, equals));
  rest = line.substr(equals + 1);
  return true;
}

}  // namespace base
