#include "base/i18n/translation_format.h"

#include <cstdarg>

#include <cstring>
#include <vector>

namespace base {

namespace {

enum class length_t { none, hh, h, l, ll, big_l, j, z, t };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at `p`; false past `max_format_field`.
bool read_number(const char*& p, uint32_t& value) {
  value = 0;
  while (is_digit(*p)) {
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    if (value > max_format_field) return false;
    ++p;
  }
  return true;
}

// "N$" at `p`: the position, or 0 when there is none (p unchanged).
bool read_position(const char*& p, uint32_t& position) {
  position = 0;
  const char* q = p;
  uint32_t value = 0;
  if (!is_digit(*q) || *q == '0') return true;
  if (!read_number(q, value)) return false;
  if (*q != '$') return true;
  position = value;
  p = q + 1;
  return true;
}

length_t read_length(const char*& p) {
  switch (*p) {
    case 'h':
      if (p[1] == 'h') {
        p += 2;
        return length_t::hh;
      }
      ++p;
      return length_t::h;
    case 'l':
      if (p[1] == 'l') {
        p += 2;
        return length_t::ll;
      }
      ++p;
      return length_t::l;
    case 'q':
      ++p;
      return length_t::ll;
    case 'L':
      ++p;
      return length_t::big_l;
    case 'j':
      ++p;
      return length_t::j;
    case 'z':
    case 'Z':
      ++p;
      return length_t::z;
    case 't':
      ++p;
      return length_t::t;
    default:
      return length_t::none;
  }
}

// The kind a conversion consumes; false for conversions that are refused.
bool conversion_kind(char conversion, length_t length, format_arg_t& kind) {
  const bool int_length =
      length == length_t::none || length == length_t::hh || length == length_t::h;
  const bool long_length = length == length_t::l || length == length_t::ll ||
                           length == length_t::j || length == length_t::z || length == length_t::t;
  if (std::strchr("diouxX", conversion) != nullptr) {
    if (int_length)
      kind = format_arg_t::int32;
    else if (long_length)
      kind = format_arg_t::int64;
    else
      return false;
    return true;
  }
  if (std::strchr("fFeEgGaA", conversion) != nullptr) {
    if (length == length_t::none || length == length_t::l)
      kind = format_arg_t::floating;
    else if (length == length_t::big_l)
      kind = format_arg_t::long_floating;
    else
      return false;
    return true;
  }
  switch (conversion) {
    case 'c':
      kind = format_arg_t::int32;
      return length == length_t::none;
    case 's':
      kind = length == length_t::l ? format_arg_t::wide_text : format_arg_t::text;
      return length == length_t::none || length == length_t::l;
    case 'S':
      // A narrow text in this program, never the C library's wide one.
      kind = format_arg_t::text;
      return length == length_t::none;
    case 'p':
      kind = format_arg_t::pointer;
      return length == length_t::none;
    default:
      // Among others "%n", which writes through an argument, and "%m".
      return false;
  }
}

bool kind_fits(format_arg_t wanted, format_arg_t given) {
  if (wanted == given) return true;
  // Any pointer prints as an address.
  return wanted == format_arg_t::pointer &&
         (given == format_arg_t::text || given == format_arg_t::wide_text);
}

struct use_t {
  uint32_t position;  // 0 when taken in order
  format_arg_t kind;
};

// A width or precision: digits, "*" or "*N$".
bool read_field(const char*& p, std::vector<use_t>& uses) {
  if (*p == '*') {
    ++p;
    uint32_t position = 0;
    if (!read_position(p, position)) return false;
    uses.push_back({position, format_arg_t::int32});
    return true;
  }
  uint32_t ignored = 0;
  return read_number(p, ignored);
}

// The arguments `format` takes, in the order it takes them.
bool collect_uses(const char* p, std::vector<use_t>& uses) {
  while (*p != '\0') {
    if (*p++ != '%') continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    uint32_t position = 0;
    if (!read_position(p, position)) return false;
    // No "I": the formatter's "%S" rewriting would not see past it.
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) ++p;
    if (!read_field(p, uses)) return false;
    if (*p == '.') {
      ++p;
      if (!read_field(p, uses)) return false;
    }
    length_t length = read_length(p);
    format_arg_t kind;
    if (*p == '\0' || !conversion_kind(*p, length, kind)) return false;
    ++p;
    uses.push_back({position, kind});
  }
  return true;
}

}  // namespace

bool format_matches(const char* format, const format_arg_t* args, uint32_t count) {
  if (format == nullptr) return false;
  std::vector<use_t> uses;
  if (!collect_uses(format, uses)) return false;

  uint32_t positional = 0;
  for (const use_t& use : uses) positional += use.position != 0 ? 1 : 0;
  if (positional == 0) {
    if (uses.size() != count) return false;
    for (uint32_t i = 0; i < count; ++i) {
      if (!kind_fits(uses[i].kind, args[i])) return false;
    }
    return true;
  }
  // The C library takes positions all or nothing, and every argument up to
  // the highest position must be named.
  if (positional != uses.size()) return false;
  std::vector<bool> named(count, false);
  for (const use_t& use : uses) {
    if (use.position > count) return false;
    if (!kind_fits(use.kind, args[use.position - 1])) return false;
    named[use.position - 1] = true;
  }
  for (bool seen : named) {
    if (!seen) return false;
  }
  return true;
}

string_t format_checked_at_run_time(const char* format, ...) {
  va_list args;
  va_start(args, format);
  string_t text = string_t::format_v(format, args);
  va_end(args);
  return text;
}

}  // namespace base
