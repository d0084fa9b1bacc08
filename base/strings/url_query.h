#pragma once
// The query of a URL as ordered key-value pairs with unique keys; values are
// kept percent-encoded.

#include "base/containers/array.h"
#include "base/strings/string.h"

namespace base {

class url_query_t {
 public:
  struct pair_t {
    string_t key;
    string_t value;
  };

  url_query_t() = default;
  // Splits at '&' (empty pieces dropped), then each piece at its first '='
  // (a piece without one is both key and value). Values are encoded; a
  // repeated key keeps its first value. An invalid pair throws
  // base::invalid_state_exception_t.
  explicit url_query_t(const string_t& text);

  void clear() { pairs_.clear(); }
  // Encodes the value; an invalid pair throws base::invalid_state_exception_t,
  // a present key base::duplicate_key_exception_t.
  void add(const string_t& key, const string_t& value);
  // add() of each pair of `other`, in order.
  void assign(const url_query_t& other);

  // The key is not empty and neither side holds a character that has no
  // place in a query.
  static bool is_valid_pair(const string_t& key, const string_t& value);

  // "key=value" pairs joined by "&"; "" when empty.
  string_t to_string() const;

  const data::array_t<pair_t>& pairs() const { return pairs_; }
  // The encoded value of `key`; false (out untouched) when absent.
  bool get(const string_t& key, string_t& out) const;

 private:
  const pair_t* lookup(const string_t& key) const;

  data::array_t<pair_t> pairs_;
};

}  // namespace base
