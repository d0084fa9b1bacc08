#include "net/http_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "net/net_test_util.h"

namespace tqnet {
namespace {

using test::memory_stream_t;
using test::run_on_fiber;

const result_t success = result_t::from_result_code(result_success);

std::string text_of(const base::auto_blob_t& blob) {
  return blob.size() ? std::string(reinterpret_cast<const char*>(blob.data()), blob.size()) : "";
}

TEST(http_reader, head_stops_at_the_empty_line) {
  run_on_fiber([](fiber::scheduler_t&) {
    memory_stream_t s(
        "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: "
        "2\r\n\r\nokNEXT");
    base::http_response_t response;
    ASSERT_EQ(http_read_head(s, response, http_head_limit), success);
    EXPECT_EQ(response.status, 407);
    EXPECT_TRUE(response.challenges.contains("basic"));
    EXPECT_EQ(s.rest(), "okNEXT");
    base::auto_blob_t body;
    ASSERT_EQ(http_read_body(s, response, body, http_body_limit), success);
    EXPECT_EQ(text_of(body), "ok");
    EXPECT_EQ(s.rest(), "NEXT");
  });
}

TEST(http_reader, head_limits_and_errors) {
  run_on_fiber([](fiber::scheduler_t&) {
    memory_stream_t big("HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a') + "\r\n\r\n");
    base::http_response_t response;
    EXPECT_EQ(http_read_head(big, response, http_head_limit),
              result_t::from_result_code(result_limit_exceeded));
    memory_stream_t garbage("SSH-2.0\r\n\r\n");
    EXPECT_EQ(http_read_head(garbage, response, http_head_limit),
              result_t::from_result_code(result_protocol_error));
    memory_stream_t cut("HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(http_read_head(cut, response, http_head_limit),
              result_t::from_result_code(result_closed));
  });
}

struct body_case_t {
  const char* what;
  std::string head_fields;
  std::string body;
  result_t result;
  std::string expected;
  std::string rest;
};

TEST(http_reader, bodies) {
  const result_t protocol = result_t::from_result_code(result_protocol_error);
  const result_t limit = result_t::from_result_code(result_limit_exceeded);
  const std::string chunked = "Transfer-Encoding: Chunked\r\n";
  const body_case_t cases[] = {
      {"one chunk", chunked, "5\r\nhello\r\n0\r\n\r\nNEXT", success, "hello", "NEXT"},
      {"extension", chunked, "5;name=value\r\nhello\r\n0\r\n\r\n", success, "hello", ""},
      {"bare LF", chunked, "5\nhello\n3\nabc\n0\n\nN", success, "helloabc", "N"},
      {"trailer", chunked, "1\r\nx\r\n0\r\nT: v\r\n\r\nN", success, "x", "N"},
      {"bad size", chunked, "5x\r\nhello\r\n0\r\n\r\n", protocol, "", ""},
      {"nine digits", chunked, "000000005\r\nhello\r\n0\r\n\r\n", protocol, "", ""},
      {"no CR LF after data", chunked, "5\r\nhelloX0\r\n\r\n", protocol, "", ""},
      {"long line", chunked, std::string(300, ' ') + "5\r\n", limit, "", ""},
      {"over the limit", chunked, "fffff\r\n", limit, "", ""},
      {"length", "Content-Length: 3\r\n", "abcNEXT", success, "abc", "NEXT"},
      {"zero length", "Content-Length: 0\r\n", "N", success, "", "N"},
      {"length over the limit", "Content-Length: 2000000\r\n", "abc", limit, "", "abc"},
      {"length no number", "Content-Length: 1x\r\n", "abc", protocol, "", "abc"},
      {"neither", "", "abc", result_t::from_result_code(result_not_supported), "", "abc"},
  };
  run_on_fiber([&](fiber::scheduler_t&) {
    for (const body_case_t& c : cases) {
      SCOPED_TRACE(c.what);
      memory_stream_t s("HTTP/1.1 407 x\r\n" + c.head_fields + "\r\n" + c.body);
      base::http_response_t response;
      ASSERT_EQ(http_read_head(s, response, http_head_limit), success);
      base::auto_blob_t body;
      EXPECT_EQ(http_read_body(s, response, body, 65536), c.result);
      if (result_is_success(c.result)) {
        EXPECT_EQ(text_of(body), c.expected);
        EXPECT_EQ(s.rest(), c.rest);
      }
      if (c.what == std::string("length over the limit") ||
          c.what == std::string("length no number")) {
        EXPECT_EQ(s.rest(), c.rest);  // nothing of the body was read
      }
    }
  });
}

}  // namespace
}  // namespace tqnet
