#pragma once
// A small text-to-text map with its own record and key-value separators,
// read from and written to one line of text ("a=1,b=2").

#include "base/containers/hash_map.h"
#include "base/strings/string.h"

namespace app {

class text_map_t {
 public:
  text_map_t() = default;
  text_map_t(char record_separator, char value_separator)
      : record_separator_(record_separator), value_separator_(value_separator) {}

  // Replaces the whole map. Empty pieces, pieces without a separator and
  // pieces that start with it are skipped; the first occurrence of a key wins.
  void parse(const base::string_t& text, char record_separator, char value_separator);
  // The entries in the map's listing order; the empty text for no entries.
  base::string_t to_text() const;

  const base::data::hash_map_t<base::string_t>& entries() const { return entries_; }
  bool get(const base::string_t& key, base::string_t& value) const {
    return entries_.get(key, value);
  }
  void swap(text_map_t& other) noexcept;

 private:
  char record_separator_ = ',';
  char value_separator_ = '=';
  base::data::hash_map_t<base::string_t> entries_;
};

}  // namespace app
