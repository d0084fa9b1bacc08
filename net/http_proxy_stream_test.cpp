#include "net/http_proxy_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/logging/log_test_util.h"
#include "base/strings/version.h"
#include "net/net_test_util.h"
#include "net/proxy_test_util.h"
#include "net/tcp_socket.h"

namespace tqnet {
namespace {

using test::run_on_fiber;
using test::scripted_http_proxy_t;
using answer_t = scripted_http_proxy_t::answer_t;

const result_t success = result_t::from_result_code(result_success);

base::auto_blob_t pw(const char* text) {
  return base::auto_blob_t(text, static_cast<std::uint32_t>(std::strlen(text)));
}

// A proxy stream over a TCP connection to the scripted proxy.
base::auto_acquire_t<http_proxy_stream_t> open_stream(scripted_http_proxy_t& proxy) {
  tcp_socket_ref_t socket(new tcp_socket_t);
  EXPECT_EQ(socket->connect_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)),
                                    proxy.port(), base::deadline_t::starting_now(2000)),
            success);
  base::auto_acquire_t<http_proxy_stream_t> stream(new http_proxy_stream_t);
  stream->set_base_stream(stream_ref_t(socket));
  return stream;
}

// Connects a proxy stream through the scripted proxy to "h:443".
result_t connect_through(scripted_http_proxy_t& proxy,
                         base::auto_acquire_t<http_proxy_stream_t>& stream, const char* user = "",
                         const char* password = nullptr) {
  stream = open_stream(proxy);
  return stream->connect("h", 443, user, password ? pw(password) : base::auto_blob_t(),
                         base::deadline_t::starting_now(5000));
}

std::string first_request() {
  return "CONNECT h:443 HTTP/1.1\r\nHost: h\r\nUser-Agent: Korvane/" +
         std::string(base::program_version().to_string().c_str()) + "\r\n\r\n";
}

const char* basic_407 =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
    "Content-Length: 4\r\n\r\nnope";

TEST(http_proxy_stream, plain_connect_and_the_tunnel_starts_after_the_head) {
  scripted_http_proxy_t proxy({{"HTTP/1.1 200 Connection established\r\n\r\nXYZ"}});
  run_on_fiber([&](fiber::scheduler_t&) {
    base::auto_acquire_t<http_proxy_stream_t> stream;
    ASSERT_EQ(connect_through(proxy, stream), success);
    EXPECT_STREQ(stream->auth_description().c_str(), "[none]");
    EXPECT_NE(stream->socket(), nullptr);
    EXPECT_EQ(stream->tls_layer(0), nullptr);
    char first[3];
    ASSERT_EQ(stream->read_all(first, 3, 2000), success);
    EXPECT_EQ(std::string(first, 3), "XYZ");
    ASSERT_EQ(stream->write_all("echo", 4, 2000), success);
    char back[4];
    ASSERT_EQ(stream->read_all(back, 4, 2000), success);
    EXPECT_EQ(std::string(back, 4), "echo");
    EXPECT_EQ(stream->bytes_sent(), 4u);
    EXPECT_EQ(stream->bytes_received(), 7u);
  });
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{first_request()});
}

TEST(http_proxy_stream, basic_challenge_then_success_sends_two_requests) {
  scripted_http_proxy_t proxy({{basic_407}, {"HTTP/1.1 200 OK\r\n\r\n"}});
  run_on_fiber([&](fiber::scheduler_t&) {
    base::auto_acquire_t<http_proxy_stream_t> stream;
    EXPECT_EQ(connect_through(proxy, stream, "user", "pass"), success);
    EXPECT_STREQ(stream->auth_description().c_str(), "Basic");
  });
  const std::vector<std::string> requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string second = first_request();
  second.insert(second.size() - 2, "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n");
  EXPECT_EQ(requests[1], second);
}

class http_proxy_log_test : public base::test::log_fixture {};

// The credentials never reach the log, and the caller's password stays
// untouched (the stream wipes only its own copies).
TEST_F(http_proxy_log_test, credentials_stay_out_of_the_log) {
  base::set_max_log_level(base::log_verbose);
  scripted_http_proxy_t proxy({{basic_407}, {"HTTP/1.1 200 OK\r\n\r\n"}});
  const base::auto_blob_t password = pw("pass");
  run_on_fiber([&](fiber::scheduler_t&) {
    base::auto_acquire_t<http_proxy_stream_t> stream = open_stream(proxy);
    EXPECT_EQ(stream->connect("h", 443, "user", password, base::deadline_t::starting_now(5000)),
              success);
  });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(password.data()), password.size()), "pass");
  const std::string log = contents();
  EXPECT_NE(log.find("proxy answers 407"), std::string::npos);
  EXPECT_EQ(log.find("Proxy-Authorization"), std::string::npos);
  EXPECT_EQ(log.find("dXNlcjpwYXNz"), std::string::npos);
  EXPECT_EQ(log.find("pass"), std::string::npos);
}

TEST(http_proxy_stream, digest_counts_requests_per_nonce) {
  const std::string digest_407 =
      "HTTP/1.1 407 x\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"N1\", qop=\"auth\"\r\n"
      "Content-Length: 0\r\n\r\n";
  const std::string stale_407 =
      "HTTP/1.1 407 x\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"N2\", qop=\"auth\", "
      "stale=true\r\n"
      "Content-Length: 0\r\n\r\n";
  scripted_http_proxy_t proxy({{digest_407}, {stale_407}, {"HTTP/1.1 200 OK\r\n\r\n"}});
  run_on_fiber([&](fiber::scheduler_t&) {
    base::auto_acquire_t<http_proxy_stream_t> stream;
    EXPECT_EQ(connect_through(proxy, stream, "user", "pass"), success);
    EXPECT_STREQ(stream->auth_description().c_str(), "Digest");
  });
  const std::vector<std::string> requests = proxy.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].find("nonce=\"N1\""), std::string::npos);
  EXPECT_NE(requests[1].find(",nc=00000001,"), std::string::npos);
  EXPECT_NE(requests[2].find("nonce=\"N2\""), std::string::npos);
  EXPECT_NE(requests[2].find(",nc=00000001,"), std::string::npos);
}

TEST(http_proxy_stream, refusals) {
  struct case_t {
    const char* what;
    std::vector<answer_t> answers;
    const char* user;
    result_t result;
    std::size_t requests;
  };
  const std::string stale_407 =
      "HTTP/1.1 407 x\r\nProxy-Authenticate: Digest nonce=\"N\", stale=true\r\nContent-Length: "
      "0\r\n\r\n";
  std::vector<answer_t> ten(10, answer_t{stale_407});
  const case_t cases[] = {
      {"repeated scheme",
       {{basic_407}, {basic_407}},
       "user",
       result_t::from_result_code(result_login_failed),
       2},
      {"ten 407s", ten, "user", result_t::from_result_code(result_proxy_login_failed), 10},
      {"403",
       {{"HTTP/1.1 403 Forbidden\r\n\r\n"}},
       "user",
       result_t::from_category_code(result_category_http, 403),
       1},
      {"no credentials", {{basic_407}}, "", result_t::from_result_code(result_login_required), 1},
      {"407 body unreadable",
       {{"HTTP/1.1 407 x\r\nProxy-Authenticate: Basic realm=\"p\"\r\nConnection: "
         "keep-alive\r\n\r\n"}},
       "user",
       result_t::from_result_code(result_proxy_login_failed),
       1},
      {"head too big",
       {{"HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a') + "\r\n\r\n"}},
       "user",
       result_t::from_result_code(result_limit_exceeded),
       1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    scripted_http_proxy_t proxy(c.answers);
    run_on_fiber([&](fiber::scheduler_t&) {
      base::auto_acquire_t<http_proxy_stream_t> stream;
      EXPECT_EQ(connect_through(proxy, stream, c.user, "pass"), c.result);
    });
    EXPECT_EQ(proxy.requests().size(), c.requests);
  }
}

TEST(http_proxy_stream, a_target_with_a_line_break_sends_nothing) {
  scripted_http_proxy_t proxy({{"HTTP/1.1 200 OK\r\n\r\n"}});
  run_on_fiber([&](fiber::scheduler_t&) {
    base::auto_acquire_t<http_proxy_stream_t> stream = open_stream(proxy);
    EXPECT_EQ(stream->connect("h\r\nX: y", 443, "", base::auto_blob_t(),
                              base::deadline_t::starting_now(2000)),
              result_t::from_result_code(result_invalid_argument));
  });
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(http_proxy_stream, connection_close_reconnects_the_inner_stream) {
  scripted_http_proxy_t proxy(
      {{"HTTP/1.1 407 x\r\nProxy-Authenticate: Basic realm=\"p\"\r\nConnection: close\r\n\r\n",
        true},
       {"HTTP/1.1 200 OK\r\n\r\n"}});
  run_on_fiber([&](fiber::scheduler_t&) {
    base::auto_acquire_t<http_proxy_stream_t> stream;
    EXPECT_EQ(connect_through(proxy, stream, "user", "pass"), success);
  });
  EXPECT_EQ(proxy.connections(), 2);
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_NE(proxy.requests()[1].find("Proxy-Authorization: Basic "), std::string::npos);
}

}  // namespace
}  // namespace tqnet
