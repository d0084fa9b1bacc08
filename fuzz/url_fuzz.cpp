// URLs, their paths and queries, and percent-encoding. Parsing may only
// throw the documented exceptions; the text built from a parse settles
// after one more pass, and encoding an encoded value changes nothing.

#include <cstring>

#include "base/error/exception.h"
#include "base/strings/url.h"
#include "base/strings/url_encoding.h"
#include "base/strings/url_path.h"
#include "base/strings/url_query.h"
#include "fuzz/fuzz_check.h"

namespace {

// The URL's text, or "" for one without a scheme.
base::string_t text_of(const base::url_t& url) {
  try {
    return url.to_string("/");
  } catch (const base::key_not_found_exception_t&) {
    return base::string_t();
  }
}

// No delimiter inside the authority's parts: components are not escaped,
// so a host holding an "@" cannot read back as itself.
bool plain_authority(const base::url_t& url) {
  for (uint32_t number : {base::url_user, base::url_password, base::url_host, base::url_port}) {
    if (!url.has_component(number)) continue;
    const base::string_t part = url.component(number);
    if (std::strpbrk(part.c_str(), "@:/?#") != nullptr) return false;
  }
  return true;
}

void check_url(const base::string_t& text, bool backslash) {
  const base::url_t url(text, backslash);
  const base::string_t built = text_of(url);
  // Only "/" reads back: the authority always follows "//", and callers
  // build texts with "/". Empty components are left out of the text, so
  // one more pass may still change it; after that it stays.
  if (backslash || url.is_invalid() || built.empty() || !plain_authority(url)) return;
  const base::url_t again(built, false);
  FUZZ_CHECK(!again.is_invalid());
  const base::string_t rebuilt = text_of(again);
  FUZZ_CHECK(text_of(base::url_t(rebuilt, false)) == rebuilt);
}

void check_query(const base::string_t& text) {
  try {
    const base::url_query_t query(text);
    const base::string_t built = query.to_string();
    const base::url_query_t again(built);
    FUZZ_CHECK(again.to_string() == built);
    FUZZ_CHECK(again.pairs().count() == query.pairs().count());
  } catch (const base::invalid_state_exception_t&) {
  }
}

void check_path(const base::string_t& text) {
  try {
    const base::url_path_t path(base::url_path_separator(false), text);
    const base::string_t built = path.to_string();
    const base::url_path_t again(base::url_path_separator(false), built);
    FUZZ_CHECK(again.to_string() == built);
  } catch (const base::exception_t&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // URLs travel as C texts: a NUL ends one.
  const base::string_t whole = fuzz::text_of(data, size);
  const base::string_t text(whole.c_str());
  check_url(text, false);
  check_url(text, true);
  check_query(text);
  check_path(text);

  const base::string_t encoded = base::percent_encode(text);
  FUZZ_CHECK(base::percent_encode(encoded) == encoded);
  base::needs_percent_encoding(text);

  // Components one by one, with the checks they promise.
  base::url_t url;
  for (uint32_t number = base::url_scheme; number <= base::url_fragment; ++number) {
    const bool valid = url.is_valid_component(number, text);
    try {
      url.set_component(number, text);
      FUZZ_CHECK(valid);
      FUZZ_CHECK(url.has_component(number));
    } catch (const base::invalid_state_exception_t&) {
      FUZZ_CHECK(!valid);
    }
  }
  return 0;
}
