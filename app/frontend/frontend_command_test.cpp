#include "app/frontend/frontend_command.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace app {
namespace {

TEST(frontend_command, parses_each_command) {
  std::string error;
  std::optional<frontend_command_t> key = parse_frontend_command("key 38 up\r", error);
  ASSERT_TRUE(key) << error;
  EXPECT_EQ(key->kind, frontend_command_t::key);
  EXPECT_EQ(key->key_number, 38);
  EXPECT_TRUE(key->key_up);

  std::optional<frontend_command_t> move = parse_frontend_command("pointer 10 65535 5", error);
  ASSERT_TRUE(move) << error;
  EXPECT_EQ(move->kind, frontend_command_t::pointer);
  EXPECT_EQ(move->x, 10);
  EXPECT_EQ(move->y, 65535);
  EXPECT_EQ(move->buttons, 5u);

  // A click names a button; it carries that button's press bit.
  const struct {
    const char* line;
    std::uint32_t pressed;
  } clicks[] = {
      {"click 3 4", 0x1}, {"click 3 4 1", 0x1}, {"click 3 4 2", 0x10}, {"click 3 4 3", 0x4}};
  for (const auto& c : clicks) {
    std::optional<frontend_command_t> click = parse_frontend_command(c.line, error);
    ASSERT_TRUE(click) << c.line << ": " << error;
    EXPECT_EQ(click->buttons, c.pressed) << c.line;
  }

  // Text keeps its inner and trailing spaces.
  std::optional<frontend_command_t> chat = parse_frontend_command("chat  hi  there ", error);
  ASSERT_TRUE(chat) << error;
  EXPECT_EQ(chat->kind, frontend_command_t::chat);
  EXPECT_EQ(chat->text, " hi  there ");
  std::optional<frontend_command_t> typed = parse_frontend_command("text \xe4\xb8\x80 B", error);
  ASSERT_TRUE(typed) << error;
  EXPECT_EQ(typed->kind, frontend_command_t::type_text);
  EXPECT_EQ(typed->text, "\xe4\xb8\x80 B");
  std::optional<frontend_command_t> board = parse_frontend_command("clipboard x", error);
  ASSERT_TRUE(board) << error;
  EXPECT_EQ(board->kind, frontend_command_t::clipboard);
  EXPECT_EQ(board->text, "x");

  std::optional<frontend_command_t> paste = parse_frontend_command("paste", error);
  ASSERT_TRUE(paste);
  EXPECT_EQ(paste->kind, frontend_command_t::paste);
  std::optional<frontend_command_t> sysinfo = parse_frontend_command("sysinfo", error);
  ASSERT_TRUE(sysinfo);
  EXPECT_EQ(sysinfo->kind, frontend_command_t::sysinfo);
  std::optional<frontend_command_t> code = parse_frontend_command("code 012345", error);
  ASSERT_TRUE(code) << error;
  EXPECT_EQ(code->kind, frontend_command_t::code);
  EXPECT_EQ(code->text, "012345");

  // A restart is normal unless it says safe.
  const struct {
    const char* line;
    std::uint32_t mode;
  } restarts[] = {{"restart", 1}, {"restart normal", 1}, {"restart  safe", 2}};
  for (const auto& r : restarts) {
    std::optional<frontend_command_t> restart = parse_frontend_command(r.line, error);
    ASSERT_TRUE(restart) << r.line << ": " << error;
    EXPECT_EQ(restart->kind, frontend_command_t::restart) << r.line;
    EXPECT_EQ(restart->restart_mode, r.mode) << r.line;
  }

  // Tunnel rules of one direction; none clears the set.
  const struct {
    const char* line;
    bool forward;
    const char* rules;
  } tunnels[] = {{"tunnels fwd 8080@localhost:80,", true, "8080@localhost:80,"},
                 {"tunnels bwd  2222@db:22", false, "2222@db:22"},
                 {"tunnels fwd", true, ""}};
  for (const auto& t : tunnels) {
    std::optional<frontend_command_t> command = parse_frontend_command(t.line, error);
    ASSERT_TRUE(command) << t.line << ": " << error;
    EXPECT_EQ(command->kind, frontend_command_t::tunnels) << t.line;
    EXPECT_EQ(command->forward, t.forward) << t.line;
    EXPECT_EQ(command->text, t.rules) << t.line;
  }

  for (const auto& [line, start] : {std::pair{"vpn start", true}, std::pair{"vpn  stop", false}}) {
    std::optional<frontend_command_t> command = parse_frontend_command(line, error);
    ASSERT_TRUE(command) << line << ": " << error;
    EXPECT_EQ(command->kind, frontend_command_t::vpn) << line;
    EXPECT_EQ(command->forward, start) << line;
  }

  for (const auto& [line, id] :
       {std::pair{"wol add 7", 7u}, std::pair{"wol  add 4294967295", 4294967295u}}) {
    std::optional<frontend_command_t> command = parse_frontend_command(line, error);
    ASSERT_TRUE(command) << line << ": " << error;
    EXPECT_EQ(command->kind, frontend_command_t::wol_add) << line;
    EXPECT_EQ(command->client_id, id) << line;
  }

  // The password is the rest of the line, spaces and all.
  std::optional<frontend_command_t> login =
      parse_frontend_command("account login ann@example.org pw of  ann", error);
  ASSERT_TRUE(login) << error;
  EXPECT_EQ(login->kind, frontend_command_t::account_login);
  EXPECT_EQ(login->account_name, "ann@example.org");
  EXPECT_EQ(login->text, "pw of  ann");
  std::optional<frontend_command_t> logout = parse_frontend_command("account logout", error);
  ASSERT_TRUE(logout) << error;
  EXPECT_EQ(logout->kind, frontend_command_t::account_logout);
  for (const auto& [line, event, channel] :
       {std::tuple{"message show 10", 0, 10u}, std::tuple{"message accept 0", 1, 0u},
        std::tuple{"message  decline 23", 2, 23u}}) {
    std::optional<frontend_command_t> command = parse_frontend_command(line, error);
    ASSERT_TRUE(command) << line << ": " << error;
    EXPECT_EQ(command->kind, frontend_command_t::message_action) << line;
    EXPECT_EQ(command->event, event) << line;
    EXPECT_EQ(command->channel, channel) << line;
  }
}

TEST(frontend_command, refuses_malformed_lines_with_a_reason) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"", "empty command"},
      {"reboot now", "unknown command \"reboot\""},
      {"key 65536 down", "usage: key"},
      {"key 12 sideways", "usage: key"},
      {"key 12 down extra", "usage: key"},
      {"key -1 down", "usage: key"},
      {"pointer 1", "usage: pointer"},
      {"pointer 1 2x", "usage: pointer"},
      {"click 1 2 0", "usage: click"},
      {"click 1 2 4", "usage: click"},
      {"click 1 2 32", "usage: click"},
      {"chat", "usage: chat"},
      {"clipboard ", "usage: clipboard"},
      {"text", "usage: text"},
      {"restart now", "usage: restart"},
      {"code", "usage: code"},
      {"paste now", "usage: paste"},
      {"sysinfo all", "usage: sysinfo"},
      {"code 12a4", "usage: code"},
      {"code 1 2", "usage: code"},
      {"code 12345678901234567", "usage: code"},
      {"restart safe twice", "usage: restart"},
      {"tunnels", "usage: tunnels"},
      {"tunnels sideways 1@a:1", "usage: tunnels"},
      {"tunnels fwd 1@a:1 2@b:2", "usage: tunnels"},
      {"vpn", "usage: vpn"},
      {"vpn on", "usage: vpn"},
      {"vpn start now", "usage: vpn"},
      {"wol", "usage: wol"},
      {"wol remove 7", "usage: wol"},
      {"wol add", "usage: wol"},
      {"wol add 0", "usage: wol"},
      {"wol add 4294967296", "usage: wol"},
      {"wol add 7 8", "usage: wol"},
      {"account", "usage: account"},
      {"account login", "usage: account"},
      {"account login ann@example.org", "usage: account"},
      {"account logout now", "usage: account"},
      {"account register ann x", "usage: account"},
      {"message", "usage: message"},
      {"message close 10", "usage: message"},
      {"message show", "usage: message"},
      {"message show 10 11", "usage: message"},
  };
  for (const auto& item : cases) {
    std::string error;
    EXPECT_FALSE(parse_frontend_command(item.line, error)) << item.line;
    EXPECT_EQ(error.rfind(item.reason, 0), 0u) << item.line << ": " << error;
  }
}

TEST(frontend_command, lines_are_cut_across_reads_and_bounded) {
  std::vector<std::string> seen;
  int too_long = 0;
  command_lines_t lines([&](std::string_view line) { seen.emplace_back(line); },
                        [&] { ++too_long; });
  lines.feed("key 1 do");
  lines.feed("wn\nchat a\nch");
  lines.feed("at b\n");
  // A line over the bound is dropped whole, even when it arrives in pieces,
  // and the next line is taken again.
  const std::string half(command_lines_t::max_line / 2 + 1, 'x');
  lines.feed("chat " + half);
  lines.feed(half);
  lines.feed(half + "\nkey 2 up\n");
  lines.feed(std::string(command_lines_t::max_line, 'y') + "\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"key 1 down", "chat a", "chat b", "key 2 up",
                                            std::string(command_lines_t::max_line, 'y')}));
  EXPECT_EQ(too_long, 1);
}

}  // namespace
}  // namespace app
