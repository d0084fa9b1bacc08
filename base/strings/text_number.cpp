#include "base/strings/text_number.h"

#include <cstdlib>

#include "base/error/exception.h"

namespace base {

namespace {

bool is_decimal(char c) { return c >= '0' && c <= '9'; }

bool is_hexadecimal(char c) {
  return is_decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_of(const char* begin, const char* end, bool (*accept)(char)) {
  for (const char* p = begin; p != end; ++p) {
    if (!accept(*p)) return false;
  }
  return true;
}

}  // namespace

bool try_string_to_uint32(const string_t& text, uint32_t& value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  const char* end = begin + text.length();
  int base = 10;
  if (*begin == '#') {
    ++begin;
    if (!all_of(begin, end, is_hexadecimal)) return false;
    base = 16;
  } else if (!all_of(begin, end, is_decimal)) {
    return false;
  }
  // strtoul saturates above its range; the 32-bit result then wraps.
  value = static_cast<uint32_t>(std::strtoul(begin, nullptr, base));
  return true;
}

uint32_t string_to_uint32(const string_t& text) {
  uint32_t value = 0;
  if (!try_string_to_uint32(text, value)) throw strconv_exception_t(text, "uint32_t");
  return value;
}

uint16_t string_to_uint16(const string_t& text) {
  uint32_t value = 0;
  if (!try_string_to_uint32(text, value) || value > 0xFFFF) {
    throw strconv_exception_t(text, "uint16_t");
  }
  return static_cast<uint16_t>(value);
}

uint64_t string_to_uint64(const string_t& text) {
  if (text.empty()) throw strconv_exception_t(text, "uint64_t");
  if (all_of(text.c_str(), text.c_str() + text.length(), [](char c) { return c == '0'; })) {
    return 0;
  }
  // strtoull reads the leading digits: 0 means there were none, all ones is
  // its overflow answer (and what "-1" gives).
  uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
  if (value == 0 || value == ~uint64_t{0}) throw strconv_exception_t(text, "uint64_t");
  return value;
}

bool try_string_to_bool(const string_t& text, bool& value) {
  if (string_t::equals_text("true", text) || string_t::equals_text("t", text)) {
    value = true;
    return true;
  }
  if (string_t::equals_text("false", text) || string_t::equals_text("f", text)) {
    value = false;
    return true;
  }
  uint32_t number = 0;
  if (!try_string_to_uint32(text, number) || number > 1) return false;
  value = number == 1;
  return true;
}

bool string_to_bool(const string_t& text) {
  bool value = false;
  if (!try_string_to_bool(text, value)) throw strconv_exception_t(text, "bool");
  return value;
}

}  // namespace base

namespace tqnet {

uint16_t parse_port_with_mark(const base::string_t& text, bool& mark) {
  uint32_t length = text.length();
  mark = length > 0 && text.c_str()[length - 1] == '!';
  if (!mark) return base::string_to_uint16(text);
  return base::string_to_uint16(text.substr(0, length - 1));
}

}  // namespace tqnet
