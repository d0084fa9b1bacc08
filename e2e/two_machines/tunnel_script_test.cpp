// B's tunnel script, run once as B's user.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// The real uid of a running process; -1 when it is gone.
long process_uid(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

TEST_F(two_machines_test, b_tunnel_script_runs_once_as_b_user) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::filesystem::path marker = s.b.root() / "tmp/b_tunnel_script.txt";
  std::filesystem::remove(marker);
  // B's user lets their frontend run tunnel scripts and turns one on for A,
  // keyed by the id A registered with; the next session to A loads it with
  // the tunnel rules B kept from the stages above, and B's frontend runs it
  // once the tunnels start.
  const std::string script = "#!/bin/sh\nid -u >> '" + marker.string() + "'\n";
  const std::string encoded =
      base::base64_encode(script.data(), static_cast<std::uint32_t>(script.size()), false).c_str();
  const std::string key = "tq.session.tcp_tunneling.script." + s.a_id + ".";
  const std::size_t a_log_mark = s.a.service_log().size();
  ASSERT_TRUE(restart_b_session(s, [&] {
    s.b.add_user_settings("tq.features.tcp_tun_script=1\n" + key + "enabled=1\n" + key +
                          "script=" + encoded + "\n");
  }));
  const auto lines = [&] {
    std::ifstream in(marker);
    std::vector<std::string> read;
    for (std::string line; std::getline(in, line);) read.push_back(line);
    return read;
  };
  EXPECT_TRUE(wait_until([&] { return !lines().empty(); }, 30000))
      << "the script left no line" << session_report(s);
  // Once per start of the tunnels: no second line follows.
  EXPECT_FALSE(wait_until([&] { return lines().size() > 1; }, 3000)) << lines().size();
  const std::vector<std::string> got = lines();
  // A's new backend left the permission switches A's user typed in the
  // stages above to their sessions: replayed, they stop and start the
  // tunnels, and the script with them.
  const std::string a_log = s.a.service_log();
  EXPECT_EQ(a_log.find("The local user switches permission", std::min(a_log_mark, a_log.size())),
            std::string::npos);
  s.b.remove_settings("tq.session.tcp_tunneling.script.");
  s.b.remove_settings("tq.features.tcp_tun_script");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::to_string(process_uid(s.b_frontend->pid())));
}

}  // namespace
}  // namespace e2e
