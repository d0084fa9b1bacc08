#pragma once
// Translated texts used as printf formats. A translation comes from a file
// outside the program, so before it is used as a format it must consume
// exactly the arguments the code passes, with conversions of matching
// kinds; otherwise the untranslated format is used, and when even that does
// not match, the untranslated text as it stands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/strings/string.h"

namespace base {

// How an argument travels through "...": what a conversion must expect.
enum class format_arg_t : uint8_t {
  int32,          // integers up to the size of int (promoted to int)
  int64,          // 64-bit integers (l, ll, j, z, t)
  floating,       // float and double
  long_floating,  // long double (L)
  text,           // narrow text (s, "%S" as s here, or p)
  wide_text,      // wide text (ls, or p)
  pointer,        // any other pointer (p)
};

// Widths and precisions above this are refused: a text from a file must
// not make a format produce an unbounded result.
constexpr uint32_t max_format_field = 1024;

// Whether `format` consumes exactly `count` arguments of the given kinds,
// in order, or, with positional conversions ("%2$s"), each argument at
// least once, every conversion positional. "%n", "%m", unknown conversions
// and length modifiers that do not fit the kind never match.
bool format_matches(const char* format, const format_arg_t* args, uint32_t count);

template <class T>
constexpr format_arg_t format_arg_of() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_enum_v<U>) {
    return format_arg_of<std::underlying_type_t<U>>();
  } else if constexpr (std::is_integral_v<U>) {
    static_assert(sizeof(U) <= sizeof(long long), "no conversion takes this integer");
    return sizeof(U) <= sizeof(int) ? format_arg_t::int32 : format_arg_t::int64;
  } else if constexpr (std::is_same_v<U, long double>) {
    return format_arg_t::long_floating;
  } else if constexpr (std::is_floating_point_v<U>) {
    return format_arg_t::floating;
  } else if constexpr (std::is_pointer_v<U>) {
    using P = std::remove_cv_t<std::remove_pointer_t<U>>;
    if constexpr (std::is_same_v<P, char> || std::is_same_v<P, signed char> ||
                  std::is_same_v<P, unsigned char>) {
      return format_arg_t::text;
    } else if constexpr (std::is_same_v<P, wchar_t>) {
      return format_arg_t::wide_text;
    } else {
      return format_arg_t::pointer;
    }
  } else {
    static_assert(std::is_null_pointer_v<U>, "format arguments must be scalars or pointers");
    return format_arg_t::pointer;
  }
}

// Enumerations travel as their underlying integers, so that "..." promotes
// them like the integers they are checked as.
template <class T>
auto format_pass(T value) {
  if constexpr (std::is_enum_v<T>) {
    return static_cast<std::underlying_type_t<T>>(value);
  } else {
    return value;
  }
}

// string_t::format for a format that format_matches has checked: out of the
// compiler's sight on purpose, as a translated text is.
string_t format_checked_at_run_time(const char* format, ...);

// `translated` when it takes exactly these arguments, else `untranslated`
// when it does, else the untranslated text unformatted.
template <class... A>
string_t format_translation(const string_t& translated, const char* untranslated, A... args) {
  constexpr std::array<format_arg_t, sizeof...(A)> kinds = {format_arg_of<A>()...};
  if (format_matches(translated.c_str(), kinds.data(), sizeof...(A))) {
    return format_checked_at_run_time(translated.c_str(), format_pass(args)...);
  }
  if (format_matches(untranslated, kinds.data(), sizeof...(A))) {
    return format_checked_at_run_time(untranslated, format_pass(args)...);
  }
  return string_t(untranslated);
}

}  // namespace base
