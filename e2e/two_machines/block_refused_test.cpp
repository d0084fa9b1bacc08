// The input block A cannot offer with root at its console.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// B may ask for A's local keyboards and pointers to be held, but A's
// console user is root here, for whose backend A's service never holds the
// devices (only a console user's own, non-root backend may ask): B's session
// hears the block unsupported and its frontend refuses it, as the session
// menu greys it. A's service is never asked. Late among the stages: the
// refusal stays in B's output, where the earlier ones look for none.
TEST_F(two_machines_test, b_refuses_a_block_that_as_root_console_a_cannot_offer) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::string heard = "peer permission 3: (";
  std::string word;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string log = s.b.service_log();
        const std::size_t at = log.rfind(heard);
        if (at == std::string::npos) return false;
        word = log.substr(at, log.find(')', at) - at);
        return true;
      },
      10000))
      << session_report(s);
  EXPECT_NE(word.find("unsupported"), std::string::npos) << word;
  EXPECT_NE(s.a.service_log().find("local input block unsupported"), std::string::npos)
      << session_report(s);
  ASSERT_TRUE(b_command(s, "block on"));
  EXPECT_TRUE(wait_until(
      [&] {
        return b_output(s).find("Command refused: the peer cannot block its input") !=
               std::string::npos;
      },
      10000))
      << session_report(s);
  EXPECT_EQ(s.a.service_log().find("Local input mode "), std::string::npos) << session_report(s);
}

}  // namespace
}  // namespace e2e
