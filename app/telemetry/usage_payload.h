#pragma once
// The key/value payload of a usage event and its JSON-like text form, the
// form events carry. Keys are kept in ascending string order.

#include <map>

#include "base/strings/string.h"

namespace app {

class usage_payload_t {
 public:
  // "k1=v1;k2" pairs: a key alone gets the value "ud", everything after the
  // first "=" is the value, a repeated key keeps its first value.
  static usage_payload_t from_pairs(const base::string_t& text);

  // A present key gets ",value" appended to what it holds.
  void add(const base::string_t& key, const base::string_t& value);

  // "{}" when empty, else one "\"key\":\"value\"" line per pair, escaped.
  base::string_t to_text() const;

  const std::map<base::string_t, base::string_t>& pairs() const { return pairs_; }

 private:
  std::map<base::string_t, base::string_t> pairs_;
};

// Reads a payload text back into pairs (a later key replaces an earlier
// one). False when the text has no braces or a piece is not a quoted
// key and value.
bool read_payload_text(const base::string_t& text, std::map<base::string_t, base::string_t>& pairs);

}  // namespace app
