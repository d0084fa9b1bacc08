#pragma once
// The outcome of an operation that crosses a layer, a fiber, a process or
// the network: a category and a code, copied by value. The categories are
// below; the named codes of 0, 1 and 5 are in result_codes.h.

#include <cstdint>

#include "base/error/result_codes.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

enum result_category_t : int32_t {
  result_category_generic = 0,
  result_category_tqnet = 1,  // relay network codes
  result_category_win32 = 2,  // a Windows error number reported by a peer
  result_category_tls = 3,    // TLS library error codes
  result_category_http = 4,   // HTTP statuses
  result_category_session_end = 5,
  result_category_errno = 6,     // errno values
  result_category_resolver = 7,  // host-name resolver errors
};

#define KORVANE_RESULT_ENUMERATOR(name, value, text) name = value,
enum result_code_t : uint32_t { KORVANE_RESULT_CODES(KORVANE_RESULT_ENUMERATOR) };
enum tqnet_code_t : uint32_t { KORVANE_TQNET_CODES(KORVANE_RESULT_ENUMERATOR) };
enum desk_rt_code_t : uint32_t { KORVANE_DESK_RT_CODES(KORVANE_RESULT_ENUMERATOR) };
#undef KORVANE_RESULT_ENUMERATOR

struct result_t {
  int32_t category = 0;
  uint32_t code = 0;

  static result_t from_result_code(uint32_t code) { return {result_category_generic, code}; }
  static result_t from_tqnet_code(uint32_t code) { return {result_category_tqnet, code}; }
  static result_t from_desk_rt_code(uint32_t code) { return {result_category_session_end, code}; }
  static result_t from_category_code(int32_t category, uint32_t code) { return {category, code}; }
  // An errno value (this platform's numbering; compare by symbolic name).
  static result_t from_errno(int error) {
    return {result_category_errno, static_cast<uint32_t>(error)};
  }
  // A resolver error code.
  static result_t from_resolver_code(uint32_t code) { return {result_category_resolver, code}; }

  // Full form: u8 category (its low 8 bits), then u32 code.
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);
  // One u8: the code of a relay network result, 0 for any other; the reader
  // yields {1, byte} (code 0 when nothing could be read).
  void write_tqnet_code(base::prot::data_writer_t& writer) const;
  void read_tqnet_code(base::prot::data_reader_t& reader);
  // The same for session-end results: {5, byte}.
  void write_desk_rt_code(base::prot::data_writer_t& writer) const;
  void read_desk_rt_code(base::prot::data_reader_t& reader);
  // One u64: category in the high 32 bits, code in the low 32.
  void write_packed(base::prot::data_writer_t& writer) const;
  void read_packed(base::prot::data_reader_t& reader);

  // "%u.%u" (category, code), the form text settings hold.
  base::string_t to_numeric_string() const;
  // The name configuration uses for the same text.
  base::string_t to_text() const { return to_numeric_string(); }

  friend bool operator==(const result_t& a, const result_t& b) {
    return a.category == b.category && a.code == b.code;
  }
  friend bool operator!=(const result_t& a, const result_t& b) { return !(a == b); }
};

// Category 0 or 1 (compared unsigned, so no negative category) with code 1.
inline bool result_is_success(const result_t& result) {
  return static_cast<uint32_t>(result.category) <= result_category_tqnet &&
         result.code == result_success;
}

// The name for logs and for the user interface's text keys: the table name,
// else "result_%u", "tqnet_%u", "desk_rt_%u"; always "win32_%u", "ssl_%x",
// "http_%u", "errno_%u", "h_errno_%u"; "unknown" for any other category.
base::string_t result_to_string(const result_t& result);
