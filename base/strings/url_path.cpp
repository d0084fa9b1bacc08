#include "base/strings/url_path.h"

#include <cstring>

#include "base/error/exception.h"

namespace base {

namespace {

constexpr char refused_in_path[] = "\t\n\"#*/<>?\\|";

bool is_valid_segment(const char* s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (s[i] != 0 && std::strchr(refused_in_path, s[i])) return false;
  }
  return true;
}

}  // namespace

url_path_t::url_path_t(const string_t& separator, const string_t& text) : separator_(separator) {
  segments_.set_capacity(5);
  char cut = separator.empty() ? '/' : separator.c_str()[0];
  const char* s = text.c_str();
  uint32_t n = text.length();
  uint32_t start = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    if (i < n && s[i] != cut) continue;
    if (i > start) {
      if (!is_valid_segment(s + start, i - start)) {
        string_t piece(string_t::native, s + start, i - start);
        throw exception_t(string_t::format(
            "Incorrect path for parsing. '%s' is invalid part of path", piece.c_str()));
      }
      segments_.append(string_t(string_t::native, s + start, i - start));
    }
    start = i + 1;
  }
}

string_t url_path_t::to_string() const {
  if (segments_.empty()) return separator_;
  string_t out;
  for (const string_t& segment : segments_) {
    out += separator_;
    out += segment;
  }
  return out;
}

const string_t& url_path_separator(bool backslash) {
  static const string_t slash("/");
  static const string_t backslash_text("\\");
  return backslash ? backslash_text : slash;
}

}  // namespace base
