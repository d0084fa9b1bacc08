/*
 * Builds views over text owned by a string_t or a tokenizer, and narrows, searches and compares
 * them by moving a pointer and a length. Bytes are copied only by str(), and searches are bounded
 * by the length, not by a NUL.
 */
#include "base/strings/string_ref.h"

#include <cctype>
#include <cstring>

#include "base/strings/string.h"
#include "base/strings/text_tokenizer.h"
#include "platform/trim.h"

namespace base {

namespace {}  // namespace

string_ref_t::string_ref_t(const string_t& text) : data_(text.c_str()), length_(text.length()) {}

string_ref_t::string_ref_t(const string_tokenizer_t& tokenizer) {
  // Without a current token the view keeps its defaults, a null pointer and length 0.
  if (!tokenizer.valid()) return;
  data_ = tokenizer.text().c_str() + tokenizer.begin();
  length_ = static_cast<uint32_t>(tokenizer.end() - tokenizer.begin());
}

string_t string_ref_t::str() const { return string_t(string_t::native, data_, length_); }

void string_ref_t::trim() {
  if (data_ == nullptr) return;
  const std::string_view kept = platform::trim_blanks(std::string_view(data_, length_));
  // The old end is computed from data_ here, so the result does not depend on where an empty
  // `kept` points.
  if (kept.empty()) {
    data_ += length_;
    length_ = 0;
    return;
  }
  data_ = kept.data();
  length_ = static_cast<uint32_t>(kept.size());
}

bool string_ref_t::equals(const string_ref_t& other) const {
  if (length_ != other.length_) return false;
  // Empty views may hold null pointers, which memcmp must not receive.
  return length_ == 0 || std::memcmp(data_, other.data_, length_) == 0;
}

bool string_ref_t::starts_with(char c) const { return length_ > 0 && data_[0] == c; }

string_ref_t string_ref_t::sub_view(uint32_t position, uint32_t count) const {
  if (position >= length_) return {};
  uint32_t left = length_ - position;
  uint32_t n = count < left ? count : left;
  if (n == 0) return {};
  return {data_ + position, n};
}

int32_t string_ref_t::find(char c, uint32_t start) const {
  if (start >= length_) return -1;
  const void* hit = std::memchr(data_ + start, static_cast<unsigned char>(c), length_ - start);
  if (hit == nullptr) return -1;
  return static_cast<int32_t>(static_cast<const char*>(hit) - data_);
}

}  // namespace base
