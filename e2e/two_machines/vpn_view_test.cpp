// B's VPN view: it starts the VPN and counts what crosses.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// What B's VPN view last logged after `from` ("The VPN view shows:
// <status>; local <address>; remote <address>; sent <n>; received <n>;
// button=x,y").
struct vpn_shown_t {
  std::string status;
  std::string local;
  std::string remote;
  unsigned long long sent = 0;
  unsigned long long received = 0;
  std::pair<int, int> button;
};

std::optional<vpn_shown_t> vpn_shown(const std::string& log, std::size_t from) {
  const std::string line = "The VPN view shows: ";
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string text = log.substr(at + line.size(), log.find('\n', at) - at - line.size());
  char status[128] = {}, local[64] = {}, remote[64] = {};
  vpn_shown_t out;
  if (std::sscanf(text.c_str(),
                  "%127[^;]; local %63[^;]; remote %63[^;]; sent %llu; received %llu; button=%d,%d",
                  status, local, remote, &out.sent, &out.received, &out.button.first,
                  &out.button.second) != 7)
    return std::nullopt;
  out.status = status;
  out.local = local;
  out.remote = remote;
  return out;
}

// B's session window shows the VPN view from the Actions menu; its button
// starts the VPN, after which the view shows both tunnel ends and counters
// that rise while pings cross, and stops it again.
TEST_F(two_machines_test, b_vpn_view_starts_the_vpn_and_counts_what_crosses) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    ASSERT_TRUE(end_b_session(s));
  }
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  if (s.b_service == nullptr || !s.b_service->running()) {
    ASSERT_TRUE(start_b_service(s));
  }
  const std::size_t mark = s.b.service_log().size();
  s.b_output_mark = s.b.output_of("frontend").size();
  s.b_frontend = &s.b.start({"--frontend", s.a_id, "--password-stdin"}, "frontend", {},
                            std::string(a_password) + "\n");
  const std::shared_ptr<void> ended(nullptr, [&s](void*) {
    s.b_frontend->signal(SIGTERM);
    s.b_frontend->wait_exit(15000);
  });
  ASSERT_TRUE(wait_until(
                  [&] {
                    return !s.b_frontend->running() ||
                           b_output(s).find("session started") != std::string::npos;
                  },
                  40000) &&
              s.b_frontend->running())
      << "B's window session did not start" << session_report(s);
  // The item is enabled once the peer's permissions are known.
  std::string problem;
  for (int attempt = 0; attempt < 5; ++attempt) {
    problem = choose_b_menu_item(s, b_screen, "Actions", "VPN");
    if (problem.empty()) break;
    press_key(b, XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  ASSERT_EQ(problem, "") << session_report(s);
  // Its line once it stays the same for half a second: the button moves
  // while the view's layout settles.
  std::optional<vpn_shown_t> view;
  const auto view_line = [&] {
    const std::string log = s.b.service_log();
    const std::size_t at = log.rfind("The VPN view shows: ");
    return at == std::string::npos || at < mark ? std::string()
                                                : log.substr(at, log.find('\n', at) - at);
  };
  ASSERT_TRUE(wait_settled(
      view_line,
      [&](const std::string& line) {
        view = vpn_shown(line, 0);
        return view.has_value();
      },
      500, 15000))
      << "B's window showed no VPN view" << session_report(s);
  EXPECT_EQ(view->local, "0.0.0.0");
  EXPECT_EQ(view->sent, 0u);

  click_at(b, view->button.first, view->button.second);
  EXPECT_TRUE(wait_until(
      [&] {
        view = vpn_shown(s.b.service_log(), mark);
        return view && view->local == b_vpn_end && view->remote == a_vpn_end &&
               has_address(s, network_t::machine_a, a_vpn_end) &&
               has_address(s, network_t::machine_b, b_vpn_end);
      },
      30000))
      << "the view's button did not join the machines" << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 5), 5) << session_report(s);
  unsigned long long first = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        view = vpn_shown(s.b.service_log(), mark);
        first = view ? view->sent + view->received : 0;
        return view && first > 0;
      },
      10000))
      << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 8), 8);
  EXPECT_TRUE(wait_until(
      [&] {
        view = vpn_shown(s.b.service_log(), mark);
        return view && view->sent + view->received > first;
      },
      10000))
      << session_report(s);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(b_screen.grab(), pictures_dir() + "/b_vpn_view.png"));
  }

  // The same button stops it: both devices go.
  ASSERT_TRUE(view);
  click_at(b, view->button.first, view->button.second);
  EXPECT_TRUE(wait_until(
      [&] {
        return !has_address(s, network_t::machine_a, a_vpn_end) &&
               !has_address(s, network_t::machine_b, b_vpn_end);
      },
      20000))
      << session_report(s);
}

}  // namespace
}  // namespace e2e
