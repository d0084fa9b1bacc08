#pragma once
// The escapes that keep a settings-list field free of the list's separators:
// "," as "%2C", ";" as "%3B" and "%" as "%25".

#include <cstddef>
#include <string>

namespace app {

std::string escape_list_field(const std::string& text);
// Reads "%2C", "%3B" (either case) and "%25" back; any other text as it is.
std::string unescape_list_field(const std::string& field);
// Whether an escape of the three starts at `at`.
bool list_field_escape_at(const std::string& text, std::size_t at);

}  // namespace app
