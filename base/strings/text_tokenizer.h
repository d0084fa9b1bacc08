#pragma once
// Walks the pieces of a text cut at one separator or at any of a set of
// separators. The tokenizer keeps its own copy of the text.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

class string_tokenizer_t {
 public:
  string_tokenizer_t(const string_t& text, char separator, bool skip_empty);
  // Any character of the NUL-terminated `separators` cuts the text.
  string_tokenizer_t(const string_t& text, const char* separators, bool skip_empty);

  bool valid() const { return begin_ >= 0 && end_ >= 0; }
  // The current token; empty when there is none.
  string_t current() const;
  // Moves to the next token; false (and no current token) when there is none.
  bool next();

  const string_t& text() const { return text_; }
  int32_t begin() const { return begin_; }
  int32_t end() const { return end_; }

 private:
  void start();
  bool is_separator(char c) const;
  int32_t find_separator(int32_t from) const;

  string_t text_;
  int32_t begin_ = -1;
  int32_t end_ = -1;
  // Copied so that the separator set may be a temporary of the caller.
  string_t separators_;
  bool skip_empty_;
};

}  // namespace base
