#pragma once
// The outcome of an operation that crosses layers or the network: a
// category and a code. Category 0 holds the generic codes, 1 the relay
// network's codes, 3 TLS library errors, 4 HTTP statuses, 5 session-end
// reasons, 6 errno-style codes (also the resolver's).

#include <cstdint>

#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

enum result_category_t : int32_t {
  result_category_generic = 0,
  result_category_tqnet = 1,
  result_category_tls = 3,
  result_category_http = 4,
  result_category_session_end = 5,
  result_category_errno = 6,
};

// Generic codes (category 0).
enum result_code_t : uint32_t {
  result_unknown = 0,
  result_success = 1,
  result_quit = 2,
  result_closed = 3,
  result_timeout = 4,
  result_aborted = 5,
  result_invalid_state = 6,
  result_invalid_argument = 7,
  result_invalid_address = 8,
  result_protocol_error = 9,
  result_not_implemented = 10,
  result_client_offline = 12,
  result_terminated = 13,
  result_not_supported = 14,
  result_proxy_login_failed = 16,
  result_outgoing_limit_reached = 26,
  result_limit_exceeded = 27,
  result_invalid_packet = 28,
  result_login_required = 31,
  result_login_failed = 32,
};

// Relay network codes (category 1).
enum tqnet_code_t : uint32_t {
  tqnet_success = 1,
  tqnet_invalid_ver = 2,
  tqnet_not_found = 23,
  tqnet_not_modified = 29,
  tqnet_no_dns_entry = 30,
};

struct result_t {
  int32_t category = 0;
  uint32_t code = 0;

  static result_t from_result_code(uint32_t code) { return {result_category_generic, code}; }
  static result_t from_tqnet_code(uint32_t code) { return {result_category_tqnet, code}; }
  static result_t from_category_code(int32_t category, uint32_t code) { return {category, code}; }

  // u8 category, then u32 code.
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);
  // One byte: the code of a relay network result, 0 for any other result.
  void write_tqnet_code(base::prot::data_writer_t& writer) const;
  // One byte, taken as a relay network code.
  void read_tqnet_code(base::prot::data_reader_t& reader);

  // "%u.%u" (category, code), the form configuration values hold.
  base::string_t to_text() const;

  friend bool operator==(const result_t& a, const result_t& b) {
    return a.category == b.category && a.code == b.code;
  }
  friend bool operator!=(const result_t& a, const result_t& b) { return !(a == b); }
};

// Generic or relay network category with code 1.
inline bool result_is_success(const result_t& result) {
  return result.category <= result_category_tqnet && result.code == result_success;
}

// The name for log lines: "result_timeout", "tqnet_not_found", "ssl_%x",
// "http_%u", "errno_%u"; "result_%u" for an unnamed generic code.
base::string_t result_to_string(const result_t& result);
