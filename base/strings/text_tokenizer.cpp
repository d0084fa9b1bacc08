#include "base/strings/text_tokenizer.h"

#include <cstring>

namespace base {

string_tokenizer_t::string_tokenizer_t(const string_t& text, char separator, bool skip_empty)
    : text_(text), separators_(string_t::native, &separator, 1), skip_empty_(skip_empty) {
  start();
}

string_tokenizer_t::string_tokenizer_t(const string_t& text, const char* separators,
                                       bool skip_empty)
    : text_(text), separators_(separators), skip_empty_(skip_empty) {
  start();
}

void string_tokenizer_t::start() {
  begin_ = 0;
  end_ = find_separator(0);
  if (skip_empty_ && begin_ == end_) next();
}

bool string_tokenizer_t::is_separator(char c) const {
  const char* set = separators_.c_str();
  for (uint32_t i = 0; i < separators_.length(); ++i) {
    if (set[i] == c) return true;
  }
  return false;
}

int32_t string_tokenizer_t::find_separator(int32_t from) const {
  const int32_t length = static_cast<int32_t>(text_.length());
  const char* bytes = text_.c_str();
  for (int32_t i = from; i < length; ++i) {
    if (is_separator(bytes[i])) return i;
  }
  return length;
}

string_t string_tokenizer_t::current() const {
  if (!valid()) return string_t();
  return text_.substr(static_cast<uint32_t>(begin_), end_ - begin_);
}

bool string_tokenizer_t::next() {
  const int32_t length = static_cast<int32_t>(text_.length());
  while (valid()) {
    // A token that ends at the text's end was the last one.
    if (end_ >= length) break;
    begin_ = end_ + 1;
    end_ = find_separator(begin_);
    if (!skip_empty_ || end_ > begin_) return true;
  }
  begin_ = -1;
  end_ = -1;
  return false;
}

}  // namespace base
