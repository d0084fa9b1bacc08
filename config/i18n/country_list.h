#pragma once
// The countries and territories of ISO 3166-1 for the account registration
// page: alpha-2 code and the name in the user's language, in the built-in
// English order for English and sorted by name for every other language.

#include <cstdint>

#include "base/containers/array.h"
#include "base/strings/string.h"
#include "config/i18n/translation_source.h"

namespace app {

struct country_t {
  base::string_t code;  // upper case, e.g. "AF"
  base::string_t name;  // the translation of "tq.country." and the code in lower case
};

using country_list_t = base::data::array_t<country_t>;

constexpr uint32_t country_count = 249;

// The codes in the built-in order, roughly alphabetical by English name.
const char* const* builtin_country_codes();

// Built anew on every call; names are compared with the process locale's
// collation.
country_list_t build_country_list(i_ui_texts_t& texts);

}  // namespace app
