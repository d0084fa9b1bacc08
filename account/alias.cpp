#include "account/alias.h"

#include <cstring>

#include "config/i18n/translation_source.h"

namespace account {
namespace {

bool allowed(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::uint32_t validate_alias(const base::string_t& alias) {
  const std::uint32_t suffix_length = static_cast<std::uint32_t>(std::strlen(alias_suffix));
  std::uint32_t name_length = alias.length();
  // Only the last suffix goes, and only when the text ends with it.
  if (alias.length() >= suffix_length &&
      std::memcmp(alias.c_str() + alias.length() - suffix_length, alias_suffix, suffix_length) == 0)
    name_length -= suffix_length;
  if (name_length > alias_max_name_bytes) return alias_too_long;
  const char* name = alias.c_str();
  for (std::uint32_t i = 0; i < name_length; ++i)
    if (!allowed(static_cast<unsigned char>(name[i]))) return alias_invalid_character;
  return alias_valid;
}

base::string_t alias_error_text(std::uint32_t check, app::i_ui_texts_t& texts) {
  if (check == alias_too_long) return texts.translate("tq.alias.too_long");
  if (check == alias_invalid_character) return texts.translate("tq.alias.invalid");
  return base::string_t();
}

}  // namespace account
