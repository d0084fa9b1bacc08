// A session process that ends in a running session through the loopback
// test relay: the called machine's service starts another one, the calling
// side resynchronises through its frontend (the test), and the session goes
// on over the same links.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/relay_pair_test_util.h"

namespace app {
namespace {

class session_process_relay_test : public test::relay_pair_test_t {};

// The pid of the last "Session process <pid>" line, 0 when none.
int last_session_process(const std::string& log) {
  const std::string mark = "session_host - Session process ";
  const std::size_t at = log.rfind(mark);
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + mark.size());
}

TEST_F(session_process_relay_test,
       a_session_process_that_dies_is_replaced_and_the_session_goes_on) {
  in_session([&](ipc_namespace_t&, test::relay_frontend_t& frontend) {
    ASSERT_TRUE(test::log_shows_on_fiber(*peer_, "started, ok", 30000)) << peer_->log();
    const int first = last_session_process(peer_->log());
    ASSERT_GT(first, 0) << peer_->log();
    ASSERT_EQ(::kill(first, SIGKILL), 0);

    // The frontend hears of the replacement, then of its end, and says it
    // has resynchronised.
    const auto step_comes = [&](std::uint8_t wanted) {
      for (int i = 0; i < 20; ++i) {
        auto step = frontend.link.next<session_packet_14_t>(30000);
        if (!step) return false;
        if (step->step == wanted) return true;
      }
      return false;
    };
    ASSERT_TRUE(step_comes(3)) << peer_->log() << caller_->log();
    ASSERT_TRUE(step_comes(4)) << peer_->log() << caller_->log();
    ASSERT_TRUE(result_is_success(frontend.link.writer().send(session_packet_14_t(5))));
    EXPECT_TRUE(test::log_shows_on_fiber(*peer_, "The session process was replaced", 30000))
        << peer_->log();
    const int second = last_session_process(peer_->log());
    EXPECT_NE(second, first);
    EXPECT_GT(second, 0);
    // The session goes on: the frontend's link stays.
    EXPECT_FALSE(frontend.link.closed_within(1000));
  });
}

}  // namespace
}  // namespace app
