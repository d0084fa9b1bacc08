#include "base/strings/url_query.h"

#include <cstring>

#include "base/error/exception.h"
#include "base/strings/url_encoding.h"

namespace base {

namespace {

constexpr char refused_in_query[] = "\t\n\"#*/<>?\\|";

bool holds_refused(const string_t& text) {
  const char* s = text.c_str();
  for (uint32_t i = 0; i < text.length(); ++i) {
    if (s[i] != 0 && std::strchr(refused_in_query, s[i])) return true;
  }
  return false;
}

}  // namespace

url_query_t::url_query_t(const string_t& text) {
  const char* s = text.c_str();
  uint32_t n = text.length();
  uint32_t start = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    if (i < n && s[i] != '&') continue;
    if (i > start) {
      string_t piece(string_t::native, s + start, i - start);
      uint32_t equals = piece.find("=");
      string_t key = equals == string_t::npos ? piece : piece.substr(0, equals);
      string_t value = percent_encode(equals == string_t::npos ? piece : piece.substr(equals + 1));
      if (!is_valid_pair(key, value)) {
        throw invalid_state_exception_t(
            string_t::format("Incorrect query for parsing. Key '%s' or value '%s' is invalid",
                             key.c_str(), value.c_str()));
      }
      if (!lookup(key)) pairs_.append(pair_t{std::move(key), std::move(value)});
    }
    start = i + 1;
  }
}

void url_query_t::add(const string_t& key, const string_t& value) {
  string_t encoded = percent_encode(value);
  if (!is_valid_pair(key, encoded)) {
    throw invalid_state_exception_t(
        string_t::format("Invalid key '%s' or value '%s'", key.c_str(), encoded.c_str()));
  }
  if (lookup(key)) throw duplicate_key_exception_t(key);
  pairs_.append(pair_t{key, std::move(encoded)});
}

void url_query_t::assign(const url_query_t& other) {
  if (&other == this) return;
  for (const pair_t& pair : other.pairs_) add(pair.key, pair.value);
}

bool url_query_t::is_valid_pair(const string_t& key, const string_t& value) {
  return !key.empty() && !holds_refused(key) && !holds_refused(value);
}

string_t url_query_t::to_string() const {
  string_t out;
  for (const pair_t& pair : pairs_) {
    if (!out.empty()) out += "&";
    out += string_t::format("%s=%s", pair.key.c_str(), pair.value.c_str());
  }
  return out;
}

bool url_query_t::get(const string_t& key, string_t& out) const {
  const pair_t* pair = lookup(key);
  if (!pair) return false;
  out = pair->value;
  return true;
}

const url_query_t::pair_t* url_query_t::lookup(const string_t& key) const {
  for (const pair_t& pair : pairs_) {
    if (pair.key == key) return &pair;
  }
  return nullptr;
}

}  // namespace base
