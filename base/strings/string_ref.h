#pragma once
// A non-owning view over bytes of text. It never terminates or frees what it
// views, so it must not outlive the text it points into.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

class string_tokenizer_t;

class string_ref_t {
 public:
  string_ref_t() = default;
  string_ref_t(const char* data, uint32_t length) : data_(data), length_(length) {}
  // The string's bytes (an empty text when it has no buffer).
  string_ref_t(const string_t& text);  // NOLINT: views are taken implicitly
  // The tokenizer's current token, inside the tokenizer's own copy.
  explicit string_ref_t(const string_tokenizer_t& tokenizer);

  const char* data() const { return data_; }
  uint32_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  // A string holding a copy of the viewed bytes.
  string_t str() const;

  // Drops leading and trailing white space; an all-white view ends up empty,
  // positioned at its old end.
  void trim();
  bool equals(const string_ref_t& other) const;
  bool starts_with(char c) const;
  // At most `count` bytes from `position`; empty with a null pointer when
  // nothing is left.
  string_ref_t sub_view(uint32_t position, uint32_t count) const;
  // Index of the first `c` at or after `start`, -1 when there is none.
  int32_t find(char c, uint32_t start) const;

 private:
  const char* data_ = nullptr;
  uint32_t length_ = 0;
};

}  // namespace base
