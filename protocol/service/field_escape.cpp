#include "protocol/service/field_escape.h"

namespace app {

bool list_field_escape_at(const std::string& text, std::size_t at) {
  if (text[at] != '%' || at + 3 > text.size()) return false;
  const std::string code = text.substr(at + 1, 2);
  return code == "2C" || code == "2c" || code == "3B" || code == "3b" || code == "25";
}

std::string escape_list_field(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ',')
      out += "%2C";
    else if (c == ';')
      out += "%3B";
    else if (c == '%')
      out += "%25";
    else
      out += c;
  }
  return out;
}

std::string unescape_list_field(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (!list_field_escape_at(field, i)) {
      out += field[i];
      continue;
    }
    const char second = field[i + 2];
    out += field[i + 1] == '2' ? (second == '5' ? '%' : ',') : ';';
    i += 2;
  }
  return out;
}

}  // namespace app
