/*
 * Checks the SOCKS 5 handshake byte by byte against a scripted proxy, and its login against real
 * servers where they can run. The scripted tests give the proxy a list of steps, run one connect
 * on a fiber over a loopback TCP socket, then compare the result and the bytes the proxy received.
 * Once its steps are used up the scripted proxy echoes, which lets a test see that the tunnel
 * starts at the right byte. The real servers run as child processes and take such an echoing proxy
 * as their target.
 */
#include "net/socks_proxy_stream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "net/external_program_test_util.h"
#include "net/net_test_util.h"
#include "net/proxy_test_util.h"
#include "net/tcp_socket.h"

namespace tqnet {
namespace {

using test::run_on_fiber;
using test::scripted_byte_proxy_t;

const result_t success = result_t::from_result_code(result_success);

// Takes ints so that values such as 0xBB need no cast, and appends one by one so that zeros are
// kept: bytes({5, 0}) is two characters long.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Runs one whole connect to the target "h", port 443. The locals are captured by reference, so the
// fiber's work has to be over before the result is returned.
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
    // A null password leaves the blob as constructed, which makes exchange() offer no login.
    base::auto_blob_t secret;
    if (password)
      secret = base::auto_blob_t(password, static_cast<std::uint32_t>(std::strlen(password)));
    result = stream->connect("h", 443, user, secret, base::deadline_t::starting_now(3000));
    EXPECT_STREQ(stream->auth_description().c_str(), "[none]");
    // The echo is tried only when the caller wants it, because a script that ends in a refusal has
    // no tunnel to test.
    if (result_is_success(result) && tunnelled) {
      EXPECT_EQ(stream->write_all("ab", 2, 2000), success);
      char back[2] = {};
      EXPECT_EQ(stream->read_all(back, 2, 2000), success);
      *tunnelled = std::string(back, 2);
    }
  });
  return result;
}

// Eight bytes, the count that the connect steps below wait for. The port is 1 * 256 + 0xBB = 443.
const std::string connect_h_443 = bytes({5, 1, 0, 3, 1, 'h', 1, 0xBB});

TEST(socks_proxy_stream, plain_exchange_bytes) {
  // Each step pairs the length of a request with the reply to it: 3 bytes of offer, then 8 of
  // connect.
  scripted_byte_proxy_t proxy({{3, bytes({5, 0})}, {8, bytes({5, 0, 0, 1, 10, 0, 0, 1, 0, 80})}});
  std::string tunnelled;
  EXPECT_EQ(connect_through(proxy, "", nullptr, &tunnelled), success);
  // Only the first 3 + 8 bytes are the handshake; the tunnelled "ab" comes after them.
  EXPECT_EQ(proxy.received().substr(0, 11), bytes({5, 1, 0}) + connect_h_443);
  EXPECT_EQ(tunnelled, "ab");
}

TEST(socks_proxy_stream, domain_reply_is_read_whole) {
  // The bound address is a name of 4 characters, so 4 + 2 bytes follow its length. Were the port
  // left unread, the echo would start with 0, 80 instead of "ab".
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
  // The offer is 4 bytes here, as it names two methods, and the login is 1 + 1 + 4 + 1 + 4 = 11.
  // The case without authentication also covers an IPv6 bound address, with its 16 + 2 bytes.
  const case_t cases[] = {
      {"user and password chosen and accepted",
       {{4, bytes({5, 2})}, {11, bytes({1, 0})}, {8, bytes({5, 0, 0, 1, 10, 0, 0, 1, 0, 80})}},
       4,
       success},
      {"login refused",
       {{4, bytes({5, 2})}, {11, bytes({1, 1})}},
       4,
       result_t::from_result_code(result_proxy_login_failed)},
      {"login answered in another version",
       {{4, bytes({5, 2})}, {11, bytes({5, 0})}},
       4,
       result_t::from_result_code(result_protocol_error)},
      {"no authentication chosen",
       {{4, bytes({5, 0})}, {8, bytes({5, 0, 0, 4}) + std::string(18, '\0')}},
       4,
       success},
      {"nothing acceptable",
       {{4, bytes({5, 0xFF})}},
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
    // The login is sent only if the proxy chose method 2, so its bytes are looked for in those
    // cases alone, right behind the 4 of the offer.
    if (c.steps[0].reply == bytes({5, 2})) {
      EXPECT_EQ(proxy.received().substr(4, 11), bytes({1, 4, 'u', 's', 'e', 'r', 4}) + "pass");
    }
  }
}

// Each refusal of the connect gives the result the same failure of a direct
// connect gives, or its own generic one.
TEST(socks_proxy_stream, connect_refusals_have_results_of_their_own) {
  struct case_t {
    int code;
    result_t result;
  };
  // 8 is the last assigned code; 9 and 255 are the two ends of the range that falls to the
  // default.
  const case_t cases[] = {
      {1, result_t::from_result_code(result_aborted)},
      {2, result_t::from_errno(EACCES)},
      {3, result_t::from_errno(ENETUNREACH)},
      {4, result_t::from_errno(EHOSTUNREACH)},
      {5, result_t::from_errno(ECONNREFUSED)},
      {6, result_t::from_errno(ETIMEDOUT)},
      {7, result_t::from_result_code(result_not_supported)},
      {8, result_t::from_result_code(result_not_supported)},
      {9, result_t::from_result_code(result_protocol_error)},
      {255, result_t::from_result_code(result_protocol_error)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.code);
    // The reply stops after four bytes, with no bound address. That is enough, since a refusal is
    // reported from the first two.
    scripted_byte_proxy_t proxy({{3, bytes({5, 0})}, {8, bytes({5, c.code, 0, 1})}});
    EXPECT_EQ(connect_through(proxy, "", nullptr), c.result);
    EXPECT_EQ(proxy.received().substr(0, 11), bytes({5, 1, 0}) + connect_h_443);
  }
}

TEST(socks_proxy_stream, without_credentials_a_chosen_login_is_a_protocol_error) {
  // The proxy picks method 2 although the offer held only method 0. The exchange ends there,
  // without a login.
  scripted_byte_proxy_t proxy({{3, bytes({5, 2})}});
  EXPECT_EQ(connect_through(proxy, "", nullptr), result_t::from_result_code(result_protocol_error));
}

// Real SOCKS 5 servers that ask for user and password: the tunnel opens
// with the right password and the login fails with a wrong one.
struct real_proxy_t {
  const char* name;
  // Candidates for find_program(), which gives an empty path when it finds none of them.
  std::vector<const char*> paths;
};

// Each parameter is one server. The fixture holds its process and its files, so both last for the
// whole test body.
class real_socks_proxy_t : public ::testing::TestWithParam<real_proxy_t> {
 protected:
  static constexpr const char* user = "socksuser";
  static constexpr const char* password = "socks-pass";

  // Starts the proxy on `port`; false (with the reason in `why`) when it cannot run here.
  bool start(std::uint16_t port, std::string& why) {
    const real_proxy_t& proxy = GetParam();
    const std::string path = test::find_program(proxy.paths);
    if (path.empty()) {
      why = std::string(proxy.name) + " is not installed (scripts/deps.sh installs it)";
      return false;
    }
    const std::string log = dir_.reserve("proxy.log");
    // The name picks the command line: microsocks takes the user and password as arguments, and
    // any other name is run as Dante with a config file.
    if (std::string(proxy.name) == "microsocks") {
      program_ = std::make_unique<test::external_program_t>(
          path,
          std::vector<std::string>{"-i", "127.0.0.1", "-p", std::to_string(port), "-u", user, "-P",
                                   password},
          log);
    } else {
      // Dante checks the login against the system's user database: the
      // test's own passwd and shadow are bound over them in the server's
      // mount namespace.
      std::ifstream system_passwd("/etc/passwd");
      // The system's own entries are kept in front of the test user's, because the config below
      // names root and nobody and the server must still find them.
      std::string passwd((std::istreambuf_iterator<char>(system_passwd)),
                         std::istreambuf_iterator<char>());
      passwd += std::string(user) + ":x:4242:4242::/nonexistent:/usr/sbin/nologin\n";
      const std::string shadow =
          std::string(user) +
          ":$6$korvanets$z8nCcpGrklVisYvAKDyNxQkwxL68W0yPcXHrHrpIpEEUyMWRPOJdEsnt4lCCEnEf3LGwgldLh"
          "xhtGwI112NoO/:19000:0:99999:7:::\n";
      // Asks for user and password on the SOCKS request, while clientmethod none lets the
      // connection itself in without one. Both rules accept loopback clients only, and connect is
      // the only command allowed.
      const std::string config =
          "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
          "\nexternal: 127.0.0.1\nsocksmethod: username\n"
          "clientmethod: none\nuser.privileged: root\n"
          "user.unprivileged: nobody\n"
          "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
          "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n";
      // Binding files over /etc needs root. Without it the test is skipped before any process is
      // started.
      if (::geteuid() != 0) {
        why = "dante's login check needs a mount namespace of its own (root)";
        return false;
      }
      program_ = std::make_unique<test::external_program_t>(
          path,
          std::vector<std::string>{"-f", dir_.write("danted.conf", config), "-p",
                                   dir_.reserve("danted.pid"), "-N", "1"},
          log,
          std::vector<test::external_program_t::bind_t>{
              {dir_.write("passwd", passwd, 0644), "/etc/passwd"},
              {dir_.write("shadow", shadow), "/etc/shadow"}});
    }
    // The process exists before its port is open, so a connect made at once could be refused.
    if (!program_->wait_for_port(port)) {
      why = std::string(proxy.name) + " did not start; see its log";
      return false;
    }
    return true;
  }

  // Declared before the program, so it is destroyed after it: the process object goes first, then
  // the directory with its config and log.
  test::temp_dir_t dir_;
  std::unique_ptr<test::external_program_t> program_;
};

TEST_P(real_socks_proxy_t, login_with_user_and_password) {
  const std::uint16_t port = test::free_loopback_port();
  std::string why;
  // The skip has to be here: GTEST_SKIP returns only from the function it stands in, which is why
  // start() hands back a reason.
  if (!start(port, why)) GTEST_SKIP() << why;
  // Both logins go to the same running server, so the second also shows that an accepted login
  // does not carry over to a new connection.
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    // With no steps the scripted proxy echoes from the first byte and serves as a plain target.
    scripted_byte_proxy_t target({});
    result_t result;
    std::string echoed;
    run_on_fiber([&](fiber::scheduler_t&) {
      tcp_socket_ref_t socket(new tcp_socket_t);
      result = socket->connect_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)), port,
                                       base::deadline_t::starting_now(2000));
      if (!result_is_success(result)) return;
      base::auto_acquire_t<socks_proxy_stream_t> stream(new socks_proxy_stream_t);
      stream->set_base_stream(stream_ref_t(socket));
      const std::string secret = right ? password : "not-the-password";
      result = stream->connect(
          "127.0.0.1", target.port(), user,
          base::auto_blob_t(secret.data(), static_cast<std::uint32_t>(secret.size())),
          base::deadline_t::starting_now(5000));
      // Leaves only the lambda. The result is judged below, where the wrong password is expected
      // to end up here.
      if (!result_is_success(result)) return;
      EXPECT_EQ(stream->write_all("ab", 2, 2000), success);
      char back[2] = {};
      EXPECT_EQ(stream->read_all(back, 2, 2000), success);
      echoed = std::string(back, 2);
    });
    if (right) {
      EXPECT_EQ(result, success) << result_to_string(result).c_str();
      EXPECT_EQ(echoed, "ab");
    } else {
      EXPECT_EQ(result, result_t::from_result_code(result_proxy_login_failed))
          << result_to_string(result).c_str();
    }
  }
}

// The name becomes the suffix of the test's name, where gtest accepts only letters, digits and
// underscores, and start() compares it too.
INSTANTIATE_TEST_SUITE_P(programs, real_socks_proxy_t,
                         ::testing::Values(real_proxy_t{"microsocks", {"/usr/bin/microsocks"}},
                                           real_proxy_t{"dante", {"/usr/sbin/danted"}}),
                         [](const ::testing::TestParamInfo<real_proxy_t>& info) {
                           return std::string(info.param.name);
                         });

TEST(socks_proxy_stream, long_target_sends_nothing) {
  scripted_byte_proxy_t proxy({});
  result_t result;
  run_on_fiber([&](fiber::scheduler_t&) {
    tcp_socket_ref_t socket(new tcp_socket_t);
    // A failed ASSERT_EQ returns from the lambda, not from the test, so the check at the end still
    // runs.
    ASSERT_EQ(socket->connect_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)),
                                      proxy.port(), base::deadline_t::starting_now(2000)),
              success);
    base::auto_acquire_t<socks_proxy_stream_t> stream(new socks_proxy_stream_t);
    stream->set_base_stream(stream_ref_t(socket));
    // 256 is the first length that no longer fits the length byte in front of the host; 255 would
    // pass.
    result = stream->connect(std::string(256, 'x').c_str(), 1, "", base::auto_blob_t(),
                             base::deadline_t::starting_now(2000));
  });
  EXPECT_EQ(result, result_t::from_result_code(result_invalid_argument));
}

}  // namespace
}  // namespace tqnet
