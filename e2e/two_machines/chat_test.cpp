// Chat lines both ways, and A's system information asked by B.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

TEST_F(two_machines_test, a_chat_line_from_b_arrives_at_a) {
  KV_NEED_SESSION();
  world_t& s = w();
  // A shows a line where its user reads the chat: the log of the session's
  // peer, beside the sender's name. B's log keeps the line it sent.
  const std::string line = "hello A, from B " + std::to_string(::getpid());
  ASSERT_TRUE(b_command(s, "chat " + line));
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.a.root()).find(": " + line) != std::string::npos; }, 8000))
      << "A's chat logs: " << chat_logs(s.a.root()) << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.b.root()).find(": " + line) != std::string::npos; }, 3000))
      << "B's chat logs: " << chat_logs(s.b.root()) << session_report(s);
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
}

TEST_F(two_machines_test, a_chat_line_from_a_arrives_at_b) {
  KV_NEED_SESSION();
  world_t& s = w();
  // A's console user types a line into the session's chat (the backend's
  // chat input); B's session shows it in the chat log of its peer, and A's
  // log keeps it beside B's lines.
  const std::string line = "hello B, from A " + std::to_string(::getpid());
  ASSERT_TRUE(a_types_line(s, line)) << a_chat_input(s);
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.b.root()).find(": " + line) != std::string::npos; }, 8000))
      << "B's chat logs: " << chat_logs(s.b.root()) << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.a.root()).find(": " + line) != std::string::npos; }, 3000))
      << "A's chat logs: " << chat_logs(s.a.root()) << session_report(s);
}

// B asks A for its system information, as the session window's
// information popover does: A's incoming session collects its record (A's
// settings grant the permission) and B's session hands it on.
TEST_F(two_machines_test, b_asks_a_for_its_system_information) {
  KV_NEED_SESSION();
  world_t& s = w();
  std::size_t from = b_output(s).size();
  ASSERT_TRUE(b_command(s, "sysinfo"));
  const std::string line = b_wait_line(s, "sysinfo ", from, "", 15000);
  EXPECT_EQ(line.rfind("sysinfo host=" + computer_name(), 0), 0U)
      << "B's line: " << line << session_report(s);
  EXPECT_EQ(line.find(" cards=0 "), std::string::npos) << line;
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
}

}  // namespace
}  // namespace e2e
