// The session on a direct link past the relay, and B's frontend following
// its service off the relay and back.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

TEST_F(two_machines_test, the_session_moves_to_a_direct_link_and_outlives_the_relay) {
  KV_NEED_SESSION();
  world_t& s = w();
  // The session began through the relay; the two machines then found each
  // other across the bridge and moved over.
  ASSERT_TRUE(wait_until(
      [&] {
        return s.a.service_log().find("now sending on the direct connection") != std::string::npos;
      },
      10000))
      << session_report(s);
  const std::string b_id = s.b.run({"--get-id"}).out;
  s.relay->set_down(true);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(s.b_frontend->running()) << session_report(s);
  EXPECT_EQ(b_output(s).find("session ended"), std::string::npos) << session_report(s);
  // The picture keeps coming over the direct link: B's frame leaves the
  // old picture for the new one, at whatever level the session runs.
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  const rgb_image_t before = a_screen.grab();
  a_screen.draw_test_picture(7);
  if (b_has_frame(s)) {
    const rgb_image_t shown = a_screen.grab();
    rgb_image_t seen;
    wait_until(
        [&] {
          seen = b_frame(s);
          return seen.empty() || psnr(seen, shown) > psnr(seen, before) + 3;
        },
        15000);
    EXPECT_GT(psnr(seen, shown), psnr(seen, before) + 3) << session_report(s);
    keep_pictures_on_failure("direct", shown, seen);
  }
  // Back, the relay sees B register again under its id. With a frontend
  // running, B's service tries the relays again after 5 s, then 15 s.
  s.relay->set_down(false);
  EXPECT_EQ(registered_id(s.b, 45000), b_id) << describe(s.b);
  // A is back too before the next stages open sessions to it.
  EXPECT_FALSE(registered_id(s.a, 45000).empty()) << describe(s.a);
}

TEST_F(two_machines_test, b_frontend_follows_its_service_off_the_relay_and_back) {
  KV_NEED_SESSION();
  world_t& s = w();
  // While the relay was down B's notices said so (no cipher: no link);
  // the last one, once B's service is back, is an established link again.
  const std::vector<std::string> lines = network_lines(s);
  const bool lost = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("cur_cipher= ") != std::string::npos;
  });
  EXPECT_TRUE(lost) << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> now = network_lines(s);
        return !now.empty() && now.back().find("cur_cipher= ") == std::string::npos &&
               now.back().find("cur_relay=" + std::string(relay_address) + " ") !=
                   std::string::npos;
      },
      5000))
      << session_report(s);
  // The connection-state notices went from online to another state while the
  // relay was away, and back to online.
  const std::vector<std::string> states = relay_state_lines(s);
  const auto online = [](const std::string& line) { return line.rfind("relay state=2 ", 0) == 0; };
  const auto left =
      std::find_if_not(std::find_if(states.begin(), states.end(), online), states.end(), online);
  EXPECT_NE(left, states.end()) << "B's relay-state notices:\n" << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> now = relay_state_lines(s);
        return !now.empty() && online(now.back());
      },
      5000))
      << session_report(s);
}

}  // namespace
}  // namespace e2e
