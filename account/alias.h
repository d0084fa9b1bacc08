#pragma once
// The local check of an alias a user picks before it goes to the service:
// the name part (without a trailing "@tq") holds at most 25 bytes of ASCII
// letters, digits, '-', '.' and '_'.

#include <cstdint>

#include "base/strings/string.h"

namespace app {
class i_ui_texts_t;
}

namespace account {

enum alias_check_t : std::uint32_t {
  alias_valid = 0,
  alias_invalid_character = 1,
  alias_too_long = 2
};

inline constexpr const char* alias_suffix = "@tq";
inline constexpr std::uint32_t alias_max_name_bytes = 25;

std::uint32_t validate_alias(const base::string_t& alias);
// The message for a failed check, empty for anything else.
base::string_t alias_error_text(std::uint32_t check, app::i_ui_texts_t& texts);

}  // namespace account
