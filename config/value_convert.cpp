#include "config/value_convert.h"

#include <cstdlib>

#include "base/exception.h"
#include "base/text_number.h"

bool config_try_to_bool(const base::string_t& text, bool& value) {
  if (base::string_t::equals_text("true", text) || base::string_t::equals_text("t", text)) {
    value = true;
    return true;
  }
  if (base::string_t::equals_text("false", text) || base::string_t::equals_text("f", text)) {
    value = false;
    return true;
  }
  uint32_t number = 0;
  if (!base::try_string_to_uint32(text, number) || number > 1) return false;
  value = number == 1;
  return true;
}

bool config_to_bool(const base::string_t& text) {
  bool value = false;
  if (!config_try_to_bool(text, value)) throw base::strconv_exception_t(text, "bool");
  return value;
}

uint32_t config_to_uint32(const base::string_t& text) {
  uint32_t value = 0;
  if (!base::try_string_to_uint32(text, value)) throw base::strconv_exception_t(text, "uint32_t");
  return value;
}

uint16_t config_to_uint16(const base::string_t& text) { return base::string_to_uint16(text); }

uint64_t config_to_uint64(const base::string_t& text) {
  if (text.empty()) throw base::strconv_exception_t(text, "uint64_t");
  bool zeros_only = true;
  for (uint32_t i = 0; i < text.length() && zeros_only; ++i) zeros_only = text.c_str()[i] == '0';
  if (zeros_only) return 0;
  uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
  if (value == 0 || value == ~uint64_t{0}) throw base::strconv_exception_t(text, "uint64_t");
  return value;
}
