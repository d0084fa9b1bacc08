#include "base/net/http_head.h"

#include <cstring>
#include <string>
#include <utility>

#include "base/error/exception.h"
#include "platform/trim.h"

namespace base {

namespace {

constexpr const char* end_of_stream = "Unexpected end of stream.";
constexpr const char* unexpected_character = "Unexpected character.";
constexpr const char* head_too_large = "Response head too large.";
// Digits beyond this many cannot be a status or version; they would
// overflow the 32-bit number.
constexpr int max_number_digits = 9;

bool is_white(uint8_t c) { return c == '\t' || c == 11 || c == 12 || c == ' '; }
bool is_line_end(uint8_t c) { return c == '\r' || c == '\n'; }
bool is_token(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_|~`", c) != nullptr;
}
bool is_separator(uint8_t c) { return is_white(c) || c == ','; }

[[noreturn]] void fail(const char* message) { throw http_parse_exception_t(message); }

string_t make_text(const std::string& bytes, bool lower) {
  std::string text = bytes;
  if (lower) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return string_t(string_t::utf8, text.data(), static_cast<int64_t>(text.size()));
}

std::string trim(const std::string& text) { return std::string(platform::trim_blanks(text)); }

}  // namespace

void http_reader_t::attach(const byte_buffer_t& buffer) {
  current_ = buffer.peek(0);
  uint32_t size = buffer.size();
  capped_ = size > max_head_size;
  end_ = current_ ? current_ + (capped_ ? max_head_size : size) : nullptr;
}

// The primitive steps of the grammar over one reader.
class http_parser_t {
 public:
  explicit http_parser_t(http_reader_t& reader) : r_(reader) {}

  bool at_end() const { return r_.current_ == r_.end_; }
  uint8_t peek() const { return *r_.current_; }

  uint8_t next() {
    if (at_end()) fail(end_of_stream);
    return *r_.current_++;
  }
  void expect(uint8_t c) {
    if (at_end()) fail(end_of_stream);
    if (*r_.current_ != c) fail(unexpected_character);
    ++r_.current_;
  }
  int32_t number() {
    if (at_end() || !(peek() >= '0' && peek() <= '9')) fail("Number expected.");
    int32_t value = 0;
    for (int digits = 0; !at_end() && peek() >= '0' && peek() <= '9'; ++digits) {
      if (digits == max_number_digits) fail("Number too large.");
      value = value * 10 + (next() - '0');
    }
    return value;
  }
  void white_space() {
    if (at_end() || !is_white(peek())) fail("Whitespace expected.");
    skip_white();
  }
  void skip_white() {
    while (!at_end() && is_white(peek())) ++r_.current_;
  }
  void skip_separators() {
    while (!at_end() && is_separator(peek())) ++r_.current_;
  }
  bool at_line_end() const { return !at_end() && is_line_end(peek()); }

  template <class pred_t>
  std::string read_while(pred_t pred) {
    const uint8_t* start = r_.current_;
    while (!at_end() && pred(peek())) ++r_.current_;
    return std::string(reinterpret_cast<const char*>(start), r_.current_ - start);
  }
  template <class pred_t>
  std::string read_until(pred_t stop) {
    const uint8_t* start = r_.current_;
    while (!stop(next())) {
    }
    --r_.current_;  // the stop byte stays
    return std::string(reinterpret_cast<const char*>(start), r_.current_ - start);
  }

  std::string read_quoted_string() {
    expect('"');
    std::string value;
    for (;;) {
      uint8_t c = next();
      if (c == '"') return value;
      if (c == '\\') c = next();
      value.push_back(static_cast<char>(c));
    }
  }

  void parse_qop_list(http_challenge_t& challenge) {
    expect('"');
    while (next_is_not('"')) {
      std::string item =
          trim(read_until([](uint8_t c) { return is_white(c) || c == ',' || c == '"'; }));
      skip_separators();
      if (!item.empty()) challenge.qop_options.append(make_text(item, true));
    }
    expect('"');
  }

  void parse_auth_params(http_challenge_t& challenge) {
    for (;;) {
      skip_separators();
      if (at_line_end()) return;
      // A token not followed by '=' starts the next challenge.
      const uint8_t* ahead = r_.current_;
      while (ahead != r_.end_ && is_token(*ahead)) ++ahead;
      while (ahead != r_.end_ && is_white(*ahead)) ++ahead;
      if (ahead == r_.end_ || *ahead != '=') return;

      string_t name = make_text(read_while(is_token), true);
      if (name.empty()) fail("Invalid auth param.");
      skip_white();
      expect('=');
      skip_separators();
      if (string_t::equals_text("qop", name)) {
        parse_qop_list(challenge);
      } else {
        std::string value =
            !at_end() && peek() == '"' ? read_quoted_string() : read_while(is_token);
        challenge.params.set(name, make_text(value, false));
      }
    }
  }

  void parse_challenges(http_response_t& response) {
    for (;;) {
      skip_separators();
      if (at_line_end()) return;
      http_challenge_t challenge;
      challenge.scheme = make_text(read_while(is_token), true);
      if (challenge.scheme.empty()) fail("Invalid challenge.");
      skip_white();
      if (at_end() || peek() != ',') parse_auth_params(challenge);
      string_t scheme = challenge.scheme;
      response.challenges.set(scheme, std::move(challenge));
    }
  }

  void parse_status_line(http_response_t& response) {
    for (char c : {'H', 'T', 'T', 'P', '/'}) expect(static_cast<uint8_t>(c));
    response.major = number();
    expect('.');
    response.minor = number();
    white_space();
    response.status = number();
    white_space();
    response.reason = make_text(read_until(is_line_end), false);
    expect('\r');
    expect('\n');
  }

  void parse_header_fields(http_response_t& response) {
    for (;;) {
      if (at_end() || peek() == 0) fail(end_of_stream);
      if (is_line_end(peek())) return;
      string_t name =
          make_text(trim(read_until([](uint8_t c) { return is_line_end(c) || c == ':'; })), true);
      expect(':');
      if (string_t::equals_text("www-authenticate", name) ||
          string_t::equals_text("proxy-authenticate", name)) {
        parse_challenges(response);
      } else {
        skip_separators();
        response.headers.set(name, make_text(trim(read_until(is_line_end)), false));
      }
      expect('\r');
      expect('\n');
    }
  }

 private:
  bool next_is_not(uint8_t c) {
    if (at_end()) fail(end_of_stream);
    return peek() != c;
  }

  http_reader_t& r_;
};

bool http_response_t::wants_close() const {
  const string_t* value = headers.find("connection");
  if (!value) value = headers.find("proxy-connection");
  if (!value) return false;
  string_t lower = make_text(std::string(value->c_str(), value->length()), true);
  return lower.find("close") != string_t::npos;
}

void parse_status_line(http_reader_t& reader, http_response_t& response) {
  http_parser_t(reader).parse_status_line(response);
}

void parse_header_fields(http_reader_t& reader, http_response_t& response) {
  http_parser_t(reader).parse_header_fields(response);
}

void parse_response_head(http_reader_t& reader, http_response_t& response) {
  try {
    parse_status_line(reader, response);
    parse_header_fields(reader, response);
  } catch (const http_parse_exception_t&) {
    // Running into the size limit is the real cause of whatever the parser
    // reports there.
    if (reader.capped() && reader.at_end()) throw http_parse_exception_t(head_too_large);
    throw;
  }
}

}  // namespace base
