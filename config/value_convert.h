#pragma once
// The setting conversions live in base/text_number.h; this name stays for
// the code that still calls it.

#include "base/string.h"
#include "base/text_number.h"

inline bool config_try_to_bool(const base::string_t& text, bool& value) {
  return base::try_string_to_bool(text, value);
}
