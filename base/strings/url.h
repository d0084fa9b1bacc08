#pragma once
// A URL as a table of numbered components: parsed from text, set one by
// one with checks, and built back into text.

#include <cstdint>
#include <map>

#include "base/strings/string.h"
#include "base/strings/url_path.h"
#include "base/strings/url_query.h"

namespace base {

enum url_component_t : uint32_t {
  url_scheme = 0,    // a known scheme, case-sensitive
  url_user = 1,      // as written
  url_password = 2,  // as written
  url_host = 3,      // as written
  url_port = 4,      // the digits as written
  url_path = 5,      // "/" before each segment, "/" alone for none
  url_query = 6,     // "key=value" pairs joined by "&", values encoded
  url_fragment = 7,  // as written
};

// "https", "http" and "file" are followed by "//"; "mailto" is not.
bool is_known_url_scheme(const string_t& scheme);

class url_t {
 public:
  // No components, separator "/", invalid.
  url_t();
  // Invalid when `text` is empty; otherwise as set_text.
  explicit url_t(const string_t& text, bool backslash = false);

  // Parses `text` with this URL's separator; on success the components are
  // replaced, on any problem the URL is marked invalid and keeps them. An
  // empty text changes nothing.
  void set_text(const string_t& text);

  // Checks and normalises one component. An invalid text throws
  // base::invalid_state_exception_t; a component that is already present
  // throws base::duplicate_key_exception_t and is left as it is.
  void set_component(uint32_t number, const string_t& text, bool backslash = false);
  bool is_valid_component(uint32_t number, const string_t& text) const;
  // Stores the query's text; throws base::duplicate_key_exception_t when a
  // query is present.
  void set_query(const url_query_t& query);

  bool has_component(uint32_t number) const { return components_.count(number) != 0; }
  // A copy of the component; throws base::key_not_found_exception_t.
  string_t component(uint32_t number) const;

  bool is_invalid() const { return invalid_; }
  const string_t& separator() const { return separator_; }

  // The URL with `separator` in the path (callers pass "/"); "" when
  // invalid; throws base::key_not_found_exception_t without a scheme.
  string_t to_string(const string_t& separator) const;

 private:
  bool parse(const string_t& text);
  void store(uint32_t number, string_t text);

  std::map<uint32_t, string_t> components_;
  string_t separator_;
  bool invalid_ = true;
};

}  // namespace base
