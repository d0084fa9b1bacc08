#include "net/socks_proxy_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/net_test_util.h"
#include "net/proxy_test_util.h"
#include "net/tcp_socket.h"

namespace tqnet {
namespace {

using test::run_on_fiber;
using test::scripted_byte_proxy_t;

const result_t success = result_t::from_result_code(result_success);

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

result_t connect_through(scripted_byte_proxy_t& proxy, const char* user, const char* password,
                         std::string* tunnelled = nullptr) {
  result_t result;
  run_on_fiber([&](fiber::scheduler_t&) {
    tcp_socket_ref_t socket(new tcp_socket_t);
    result = socket->connect_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)),
                                     proxy.port(), base::deadline_t::starting_now(2000));
    if (!result_is_success(result)) return;
    base::auto_acquire_t<socks_proxy_stream_t> stream(new socks_proxy_stream_t);
    stream->set_base_stream(stream_ref_t(socket));
    base::auto_blob_t secret;
    if (password)
      secret = base::auto_blob_t(password, static_cast<std::uint32_t>(std::strlen(password)));
    result = stream->connect("h", 443, user, secret, base::deadline_t::starting_now(3000));
    EXPECT_STREQ(stream->auth_description().c_str(), "[none]");
    if (result_is_success(result) && tunnelled) {
      EXPECT_EQ(stream->write_all("ab", 2, 2000), success);
      char back[2] = {};
      EXPECT_EQ(stream->read_all(back, 2, 2000), success);
      *tunnelled = std::string(back, 2);
    }
  });
  return result;
}

const std::string connect_h_443 = bytes({5, 1, 0, 3, 1, 'h', 1, 0xBB});

TEST(socks_proxy_stream, plain_exchange_bytes) {
  scripted_byte_proxy_t proxy({{3, bytes({5, 0})}, {8, bytes({5, 0, 0, 1, 10, 0, 0, 1, 0, 80})}});
  std::string tunnelled;
  EXPECT_EQ(connect_through(proxy, "", nullptr, &tunnelled), success);
  EXPECT_EQ(proxy.received().substr(0, 11), bytes({5, 1, 0}) + connect_h_443);
  EXPECT_EQ(tunnelled, "ab");
}

TEST(socks_proxy_stream, domain_reply_is_read_whole) {
  scripted_byte_proxy_t proxy(
      {{3, bytes({5, 0})}, {8, bytes({5, 0, 0, 3, 4, 'a', 'b', 'c', 'd', 0, 80})}});
  std::string tunnelled;
  EXPECT_EQ(connect_through(proxy, "", nullptr, &tunnelled), success);
  EXPECT_EQ(tunnelled, "ab");
}

TEST(socks_proxy_stream, credentials_offer_and_replies) {
  struct case_t {
    const char* what;
    std::vector<scripted_byte_proxy_t::step_t> steps;
    std::size_t offer;
    result_t result;
  };
  const case_t cases[] = {
      {"user and password chosen",
       {{4, bytes({5, 2})}},
       4,
       result_t::from_result_code(result_not_implemented)},
      {"no authentication chosen",
       {{4, bytes({5, 0})}, {8, bytes({5, 0, 0, 4}) + std::string(18, '\0')}},
       4,
       success},
      {"nothing acceptable",
       {{4, bytes({5, 0xFF})}},
       4,
       result_t::from_result_code(result_not_supported)},
      {"refused",
       {{4, bytes({5, 0})}, {8, bytes({5, 5, 0, 1})}},
       4,
       result_t::from_result_code(result_not_supported)},
      {"version 4", {{4, bytes({4, 0})}}, 4, result_t::from_result_code(result_protocol_error)},
      {"odd address type",
       {{4, bytes({5, 0})}, {8, bytes({5, 0, 0, 9})}},
       4,
       result_t::from_result_code(result_protocol_error)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    scripted_byte_proxy_t proxy(c.steps);
    EXPECT_EQ(connect_through(proxy, "user", "pass"), c.result);
    EXPECT_EQ(proxy.received().substr(0, 4), bytes({5, 2, 0, 2}));
  }
}

TEST(socks_proxy_stream, long_target_sends_nothing) {
  scripted_byte_proxy_t proxy({});
  result_t result;
  run_on_fiber([&](fiber::scheduler_t&) {
    tcp_socket_ref_t socket(new tcp_socket_t);
    ASSERT_EQ(socket->connect_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)),
                                      proxy.port(), base::deadline_t::starting_now(2000)),
              success);
    base::auto_acquire_t<socks_proxy_stream_t> stream(new socks_proxy_stream_t);
    stream->set_base_stream(stream_ref_t(socket));
    result = stream->connect(std::string(256, 'x').c_str(), 1, "", base::auto_blob_t(),
                             base::deadline_t::starting_now(2000));
  });
  EXPECT_EQ(result, result_t::from_result_code(result_invalid_argument));
}

}  // namespace
}  // namespace tqnet
