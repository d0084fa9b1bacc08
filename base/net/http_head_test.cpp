#include "base/net/http_head.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error/exception.h"

namespace {

using base::string_t;

// Parses `head` as it would arrive in the proxy client's buffer.
void parse(const std::string& head, base::http_response_t& response) {
  base::byte_buffer_t buffer;
  buffer.append(head.data(), static_cast<uint32_t>(head.size()));
  base::http_reader_t reader;
  base::attach(reader, buffer);
  base::parse_response_head(reader, response);
}

std::string parse_error(const std::string& head) {
  base::http_response_t response;
  try {
    parse(head, response);
  } catch (const base::http_parse_exception_t& e) {
    return e.what();
  }
  return "(parsed)";
}

std::string header(const base::http_response_t& response, const char* name) {
  string_t value;
  if (!response.headers.get(name, value)) return "(absent)";
  return value.c_str();
}

std::string param(const base::http_challenge_t& challenge, const char* name) {
  string_t value;
  if (!challenge.params.get(name, value)) return "(absent)";
  return value.c_str();
}

const base::http_challenge_t& challenge(const base::http_response_t& response, const char* scheme) {
  const base::http_challenge_t* found = response.challenges.find(scheme);
  if (!found) throw std::runtime_error(std::string("no challenge ") + scheme);
  return *found;
}

TEST(http_head, digest_challenge_with_qop_options) {
  base::http_response_t response;
  parse(
      "HTTP/1.1 407 Proxy Authentication Required\r\n"
      "Proxy-Authenticate: Digest realm=\"x\", qop=\"auth,auth-int\", nonce=\"abc\"\r\n"
      "\r\n",
      response);
  EXPECT_EQ(response.major, 1);
  EXPECT_EQ(response.minor, 1);
  EXPECT_EQ(response.status, 407);
  EXPECT_STREQ(response.reason.c_str(), "Proxy Authentication Required");
  ASSERT_EQ(response.challenges.size(), 1u);
  const auto& digest = challenge(response, "digest");
  EXPECT_STREQ(digest.scheme.c_str(), "digest");
  EXPECT_EQ(param(digest, "realm"), "x");
  EXPECT_EQ(param(digest, "nonce"), "abc");
  EXPECT_EQ(param(digest, "qop"), "(absent)");
  ASSERT_EQ(digest.qop_options.size(), 2u);
  EXPECT_STREQ(digest.qop_options.at(0).c_str(), "auth");
  EXPECT_STREQ(digest.qop_options.at(1).c_str(), "auth-int");
  EXPECT_EQ(header(response, "proxy-authenticate"), "(absent)");
}

TEST(http_head, several_challenges_in_one_field) {
  struct case_t {
    const char* field;
    const char* basic_realm;  // "(absent)" when basic has no parameters
  } cases[] = {
      {"Proxy-Authenticate: Basic realm=\"r\", Digest nonce=\"n\"\r\n", "r"},
      {"Proxy-Authenticate: Basic, Digest nonce=\"n\"\r\n", "(absent)"},
      {"WWW-Authenticate: BASIC realm=r , digest NONCE=n\r\n", "r"},
  };
  for (const auto& c : cases) {
    base::http_response_t response;
    parse(std::string("HTTP/1.1 407 Auth\r\n") + c.field + "\r\n", response);
    ASSERT_EQ(response.challenges.size(), 2u) << c.field;
    EXPECT_EQ(param(challenge(response, "basic"), "realm"), c.basic_realm) << c.field;
    EXPECT_EQ(param(challenge(response, "digest"), "nonce"), "n") << c.field;
  }
}

TEST(http_head, header_fields_are_lower_cased_trimmed_and_replaced) {
  base::http_response_t response;
  parse(
      "HTTP/1.0 200 Connection established\r\n"
      "Content-Length: 10\r\n"
      "  X-Mixed-Case :   Some Value  \r\n"
      "Content-Length: 20\r\n"
      "Empty:\r\n"
      "\r\n"
      "tunnel bytes that follow the head",
      response);
  EXPECT_EQ(response.minor, 0);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "content-length"), "20");
  EXPECT_EQ(header(response, "x-mixed-case"), "Some Value");
  EXPECT_EQ(header(response, "empty"), "");
  EXPECT_EQ(response.headers.size(), 3u);
}

TEST(http_head, quoted_values_take_escaped_characters_literally) {
  base::http_response_t response;
  parse(
      "HTTP/1.1 401 No\r\n"
      "WWW-Authenticate: Digest realm=\"say \\\"hi\\\" \\\\ ok\", opaque=\"a,b\"\r\n"
      "\r\n",
      response);
  const auto& digest = challenge(response, "digest");
  EXPECT_EQ(param(digest, "realm"), "say \"hi\" \\ ok");
  EXPECT_EQ(param(digest, "opaque"), "a,b");
}

TEST(http_head, malformed_heads_fail_with_their_message) {
  struct case_t {
    const char* head;
    const char* message;
  } cases[] = {
      {"HTTP/1.0 200\r\n\r\n", "Whitespace expected."},
      {"http/1.1 200 OK\r\n\r\n", "Unexpected character."},
      {"HTTP/1.1 200 OK\r\nProxy-Authenticate: Digest qop=auth\r\n\r\n", "Unexpected character."},
      {"HTTP/1.1 200 OK\r\nServer: x\r\n", "Unexpected end of stream."},
      {"HTTP/1.1 200 OK\r\n", "Unexpected end of stream."},
      {"HTTP/1.1 200 OK", "Unexpected end of stream."},
      {"", "Unexpected end of stream."},
      {"HTTP/x.1 200 OK\r\n\r\n", "Number expected."},
      {"HTTP/1.1 OK\r\n\r\n", "Number expected."},
      {"HTTP/1.1 200 OK\nServer: x\r\n\r\n", "Unexpected character."},
      {"HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n", "Unexpected character."},
      {"HTTP/1.1 407 A\r\nProxy-Authenticate: =x\r\n\r\n", "Invalid challenge."},
      {"HTTP/1.1 407 A\r\nProxy-Authenticate: Basic realm=\"x\r\n", "Unexpected end of stream."},
      {"HTTP/1.1 407 A\r\nProxy-Authenticate: Digest qop=\"auth\r\n", "Unexpected end of stream."},
      {"HTTP/1.1 407 A\r\nProxy-Authenticate: Basic", "Invalid challenge."},
      {"HTTP/1.1 200 OK\r\nX: \"unterminated\r\n", "Unexpected end of stream."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.head), c.message) << c.head;
  }
  // The NUL case needs its explicit length.
  const char with_nul[] = "HTTP/1.1 200 OK\r\n\0Server: x\r\n\r\n";
  std::string nul(with_nul, sizeof(with_nul) - 1);
  EXPECT_EQ(parse_error(nul), "Unexpected end of stream.");
}

TEST(http_head, a_failed_parse_keeps_what_was_read) {
  base::http_response_t response;
  EXPECT_THROW(parse("HTTP/1.1 502 Bad Gateway\r\nVia: p\r\nBroken\r\n\r\n", response),
               base::http_parse_exception_t);
  EXPECT_EQ(response.status, 502);
  EXPECT_EQ(header(response, "via"), "p");
}

TEST(http_head, wants_close) {
  struct case_t {
    const char* fields;
    bool close;
  } cases[] = {
      {"Connection: Keep-Alive, Close\r\n", true},
      {"Proxy-Connection: close\r\n", true},
      {"", false},
      {"Connection: keep-alive\r\n", false},
      // "connection" decides when present, whatever "proxy-connection" says.
      {"Connection: keep-alive\r\nProxy-Connection: close\r\n", false},
  };
  for (const auto& c : cases) {
    base::http_response_t response;
    parse(std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n", response);
    EXPECT_EQ(response.wants_close(), c.close) << c.fields;
  }
}

TEST(http_head, input_from_an_untrusted_proxy_is_bounded) {
  // Numbers: a status of many digits is refused instead of overflowing.
  EXPECT_EQ(parse_error("HTTP/1.1 2000000000000 OK\r\n\r\n"), "Number too large.");
  EXPECT_EQ(parse_error("HTTP/99999999999999999999.1 200 OK\r\n\r\n"), "Number too large.");
  base::http_response_t nine_digits;
  parse("HTTP/1.1 999999999 OK\r\n\r\n", nine_digits);
  EXPECT_EQ(nine_digits.status, 999999999);

  // Size: a head that does not end within the limit is refused.
  std::string endless =
      "HTTP/1.1 200 OK\r\nX: " + std::string(base::http_reader_t::max_head_size, 'a');
  EXPECT_EQ(parse_error(endless), "Response head too large.");
  std::string many = "HTTP/1.1 200 OK\r\n";
  while (many.size() <= base::http_reader_t::max_head_size) many += "X-Field: value\r\n";
  many += "\r\n";
  EXPECT_EQ(parse_error(many), "Response head too large.");
  // A head within the limit parses even when the buffer holds more after it.
  std::string head = "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" + std::string(200000, 'z');
  base::http_response_t response;
  parse(head, response);
  EXPECT_EQ(header(response, "a"), "b");
}

}  // namespace
