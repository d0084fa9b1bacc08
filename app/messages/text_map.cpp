#include "app/messages/text_map.h"

#include <utility>

#include "base/strings/text_split.h"

namespace app {

void text_map_t::parse(const base::string_t& text, char record_separator, char value_separator) {
  base::data::list_t<base::string_t> pieces;
  base::split_to_list(text, record_separator, false, pieces);
  base::data::hash_map_t<base::string_t> parsed;
  const char separator[2] = {value_separator, '\0'};
  for (const base::string_t& piece : pieces) {
    const std::uint32_t at = piece.find(separator);
    if (at == base::string_t::npos || at == 0) continue;
    parsed.insert(piece.substr(0, at), piece.substr(at + 1));
  }
  record_separator_ = record_separator;
  value_separator_ = value_separator;
  entries_.swap(parsed);
}

base::string_t text_map_t::to_text() const {
  base::string_t text;
  bool first = true;
  // Joined by length, not through a format: a key or value holding a NUL
  // byte keeps what follows it.
  const base::string_t record(base::string_t::native, &record_separator_, 1);
  const base::string_t value(base::string_t::native, &value_separator_, 1);
  for (const auto& entry : entries_) {
    if (!first) text += record;
    first = false;
    text += entry.key;
    text += value;
    text += entry.value;
  }
  return text;
}

void text_map_t::swap(text_map_t& other) noexcept {
  std::swap(record_separator_, other.record_separator_);
  std::swap(value_separator_, other.value_separator_);
  entries_.swap(other.entries_);
}

}  // namespace app
