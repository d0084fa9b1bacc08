#include "base/strings/url.h"

#include <cstring>
#include <utility>

#include "base/error/exception.h"

namespace base {

namespace {

struct scheme_t {
  const char* name;
  bool uses_slashes;
};

constexpr scheme_t known_schemes[] = {
    {"https", true},
    {"http", true},
    {"file", true},
    {"mailto", false},
};

const scheme_t* find_scheme(const char* s, uint32_t n) {
  for (const scheme_t& scheme : known_schemes) {
    if (std::strlen(scheme.name) == n && std::memcmp(scheme.name, s, n) == 0) return &scheme;
  }
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits, or "#" and hexadecimal digits, with a value below 65536.
// The value is bounded while reading: a long text must not wrap into range.
bool is_valid_port(const string_t& text) {
  const char* s = text.c_str();
  uint32_t n = text.length();
  if (n == 0) return false;
  bool hex = s[0] == '#';
  uint32_t value = 0;
  for (uint32_t i = hex ? 1 : 0; i < n; ++i) {
    int digit = hex ? hex_digit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    if (value > 65535) return false;
  }
  return true;
}

string_t piece(const string_t& text, uint32_t from, uint32_t to) {
  return string_t(string_t::native, text.c_str() + from, static_cast<int64_t>(to - from));
}

// First position of `c` in [from, to), or `to`.
uint32_t find_in(const string_t& text, char c, uint32_t from, uint32_t to) {
  const char* s = text.c_str();
  for (uint32_t i = from; i < to; ++i) {
    if (s[i] == c) return i;
  }
  return to;
}

}  // namespace

bool is_known_url_scheme(const string_t& scheme) {
  return find_scheme(scheme.c_str(), scheme.length()) != nullptr;
}

url_t::url_t() : separator_(url_path_separator(false)) {}

url_t::url_t(const string_t& text, bool backslash)
    : separator_(url_path_separator(backslash)), invalid_(text.empty()) {
  if (!text.empty()) set_text(text);
}

void url_t::set_text(const string_t& text) {
  if (text.empty()) return;
  url_t parsed;
  parsed.separator_ = separator_;
  if (!parsed.parse(text)) {
    invalid_ = true;
    return;
  }
  components_ = std::move(parsed.components_);
  invalid_ = false;
}

// Fills this fresh URL from `t`; false on the first problem.
bool url_t::parse(const string_t& t) {
  const char* s = t.c_str();
  const uint32_t n = t.length();
  const char sep = separator_.c_str()[0];

  uint32_t u;  // start of the authority
  uint32_t colon = find_in(t, ':', 0, n);
  if (colon < n) {
    const scheme_t* scheme = find_scheme(s, colon);
    if (!scheme) return false;
    store(url_scheme, piece(t, 0, colon));
    if (scheme->uses_slashes) {
      // "file:/x" has no authority to skip: taking one would read past it.
      if (n - colon < 3 || s[colon + 1] != '/' || s[colon + 2] != '/') return false;
      u = colon + 3;
    } else {
      u = colon + 1;
    }
  } else {
    // Without a scheme only the "//authority" form is understood.
    if (n < 2 || s[0] != '/' || s[1] != '/') return false;
    u = 2;
  }

  // The authority runs to the first separator; an '@' or ':' further on
  // belongs to the path, not to the authority.
  uint32_t e = find_in(t, sep, u, n);

  uint32_t at = find_in(t, '@', u, e);
  if (at < e) {
    uint32_t c = find_in(t, ':', u, at);
    if (c < at) {
      store(url_password, piece(t, c + 1, at));
      store(url_user, piece(t, u, c));
    } else {
      store(url_user, piece(t, u, at));
    }
  }
  if (e > u) {
    uint32_t h = at < e ? at + 1 : u;
    uint32_t k = find_in(t, ':', h, e);
    if (k < e) {
      string_t port = piece(t, k + 1, e);
      if (!is_valid_port(port)) return false;
      store(url_port, std::move(port));
      store(url_host, piece(t, h, k));
    } else {
      store(url_host, piece(t, h, e));
    }
  }
  if (e == n) return true;

  uint32_t rest = e + 1;
  uint32_t f = find_in(t, '#', rest, n);
  uint32_t q = find_in(t, '?', rest, f);  // a '?' inside the fragment is the fragment's
  if (q < f) {
    try {
      store(url_query, url_query_t(piece(t, q + 1, f)).to_string());
    } catch (const exception_t&) {
      return false;
    }
  }
  if (f < n) store(url_fragment, piece(t, f + 1, n));
  try {
    url_path_t path(separator_, piece(t, rest, q));
    path.set_separator(url_path_separator(false));
    store(url_path, path.to_string());
  } catch (const exception_t&) {
    return false;
  }
  return true;
}

void url_t::store(uint32_t number, string_t text) { components_[number] = std::move(text); }

bool url_t::is_valid_component(uint32_t number, const string_t& text) const {
  switch (number) {
    case url_scheme:
      return is_known_url_scheme(text);
    case url_port:
      return is_valid_port(text);
    case url_path:
      try {
        url_path_t path(separator_, text);
      } catch (const exception_t&) {
        return false;
      }
      return true;
    case url_query:
      try {
        url_query_t query(text);
      } catch (const exception_t&) {
        return false;
      }
      return true;
    default:
      return true;
  }
}

void url_t::set_component(uint32_t number, const string_t& text, bool backslash) {
  separator_ = url_path_separator(backslash);
  if (!is_valid_component(number, text)) {
    throw invalid_state_exception_t(string_t::format("Incorrect value '%s' for the key '%d'",
                                                     text.c_str(), static_cast<int>(number)));
  }
  string_t normalised = text;
  if (number == url_path) {
    url_path_t path(separator_, text);
    path.set_separator(url_path_separator(false));
    normalised = path.to_string();
  } else if (number == url_query) {
    normalised = url_query_t(text).to_string();
  }
  if (has_component(number))
    throw duplicate_key_exception_t(string_t::format("%d", static_cast<int>(number)));
  components_.emplace(number, std::move(normalised));
  invalid_ = false;
}

void url_t::set_query(const url_query_t& query) {
  if (has_component(url_query)) throw duplicate_key_exception_t("Query");
  components_.emplace(url_query, query.to_string());
  invalid_ = false;
}

string_t url_t::component(uint32_t number) const {
  auto it = components_.find(number);
  if (it == components_.end()) throw key_not_found_exception_t(static_cast<int32_t>(number));
  return it->second;
}

string_t url_t::to_string(const string_t& sep) const {
  if (invalid_) return string_t();
  auto present = [this](uint32_t number) -> const string_t* {
    auto it = components_.find(number);
    return it == components_.end() ? nullptr : &it->second;
  };
  auto non_empty = [&](uint32_t number) {
    const string_t* text = present(number);
    return text && !text->empty();
  };

  const string_t* scheme = present(url_scheme);
  if (!scheme) throw key_not_found_exception_t(url_scheme);
  string_t out = *scheme + ":";
  const scheme_t* known = find_scheme(scheme->c_str(), scheme->length());
  if (known && known->uses_slashes) {
    out += sep;
    out += sep;
  }
  if (non_empty(url_host)) {
    if (non_empty(url_user)) {
      out += *present(url_user);
      if (non_empty(url_password)) out += ":" + *present(url_password);
      out += "@";
    }
    out += *present(url_host);
    if (non_empty(url_port)) out += ":" + *present(url_port);
  }

  const string_t* path = present(url_path);
  const string_t* query = present(url_query);
  const string_t* fragment = present(url_fragment);
  if (path || query || fragment) {
    if (path && !path->empty() && !sep.empty()) {
      string_t text = *path;
      text.replace_char(path->c_str()[0], sep.c_str()[0]);
      out += url_path_t(sep, text).to_string();
    } else {
      out += sep;
    }
  }
  if (query) {
    string_t rebuilt = url_query_t(*query).to_string();
    if (!rebuilt.empty()) out += "?" + rebuilt;
  }
  if (fragment && !fragment->empty()) out += "#" + *fragment;
  return out;
}

}  // namespace base
