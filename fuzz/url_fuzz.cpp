// URLs, their paths and queries, and percent-encoding. Parsing may only
// throw the documented exceptions; the text built from a parse reads back
// to the same text, and encoding an encoded value changes nothing.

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

void check_url(const base::string_t& text, bool backslash) {
  const base::url_t url(text, backslash);
  const base::string_t built = text_of(url);
  if (url.is_invalid() || built.empty()) return;
  const base::url_t again(built, false);
  FUZZ_CHECK(!again.is_invalid());
  FUZZ_CHECK(text_of(again) == built);
  for (uint32_t number = base::url_scheme; number <= base::url_fragment; ++number) {
    FUZZ_CHECK(url.has_component(number) == again.has_component(number));
  }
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
  const base::string_t text = fuzz::text_of(data, size);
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
