#pragma once
// Parsing of an HTTP response head (status line and header fields up to the
// empty line) as a proxy sends it, with the authentication challenges of
// the authenticate fields split into schemes and parameters. Malformed input
// throws base::http_parse_exception_t; the response then holds what was
// parsed so far.

#include <cstdint>

#include "base/containers/array.h"
#include "base/containers/hash_map.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"

namespace base {

struct http_challenge_t {
  string_t scheme;                      // lower-cased: "basic", "digest"
  data::hash_map_t<string_t> params;    // lower-cased name -> value
  data::array_t<string_t> qop_options;  // lower-cased tokens

  http_challenge_t() { qop_options.set_capacity(5); }
};

struct http_response_t {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t status = 0;
  string_t reason;
  data::hash_map_t<string_t> headers;             // lower-cased name -> trimmed value
  data::hash_map_t<http_challenge_t> challenges;  // lower-cased scheme -> challenge

  // The proxy asked to close the connection ("connection", or failing that
  // "proxy-connection", containing "close").
  bool wants_close() const;
};

// A cursor over the readable bytes of a buffer; the buffer is not consumed.
// The proxy decides how much it sends, so at most max_head_size bytes are
// looked at: a head that does not end within them is refused.
class http_reader_t {
 public:
  static constexpr uint32_t max_head_size = 64 * 1024;

  void attach(const byte_buffer_t& buffer);

  const uint8_t* position() const { return current_; }
  bool at_end() const { return current_ == end_; }
  // The buffer held more than max_head_size bytes.
  bool capped() const { return capped_; }

 private:
  friend class http_parser_t;

  const uint8_t* current_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool capped_ = false;
};

inline void attach(http_reader_t& reader, const byte_buffer_t& buffer) { reader.attach(buffer); }

void parse_response_head(http_reader_t& reader, http_response_t& response);
void parse_status_line(http_reader_t& reader, http_response_t& response);
void parse_header_fields(http_reader_t& reader, http_response_t& response);

}  // namespace base
