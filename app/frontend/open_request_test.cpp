#include "app/frontend/open_request.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

TEST(open_request, links_ask_for_sessions_or_start_the_support_queue_and_nothing_else) {
  const struct {
    const char* link;
    open_kind_t kind;
    const char* address;
    const char* request_id;
  } cases[] = {
      {"korvane://123456789", open_kind_t::session, "123456789", ""},
      {"korvane:123456789", open_kind_t::session, "123456789", ""},
      {"korvane://host.example:5938/", open_kind_t::session, "host.example:5938", ""},
      {"korvane://1%32%33", open_kind_t::session, "123", ""},
      {"korvane-assist://sq-accept/x7k2bq", open_kind_t::support_queue_accept, "", "x7k2bq"},
      {"korvane-assist://sq-accept/B7K2BQ9Z", open_kind_t::support_queue_accept, "", "B7K2BQ9Z"},
      {"korvane-assist://sq-accept/abcdef", open_kind_t::none, "", ""},  // vowels
      {"korvane-assist://sq-accept/x7k2b", open_kind_t::none, "", ""},   // too short
      {"korvane-assist://sq-accept/x7k2bq/more", open_kind_t::none, "", ""},
      {"korvane-assist://sq-request/x7k2bq", open_kind_t::none, "", ""},
      {"korvane-assist:sq-accept/x7k2bq", open_kind_t::none, "", ""},
      {"korvane-assist://sq-accept/x7k2%62q", open_kind_t::support_queue_accept, "", "x7k2bq"},
      {"KORVANE://42", open_kind_t::session, "42", ""},
      {"korvane", open_kind_t::none, "", ""},
      {"korvane://12 34", open_kind_t::none, "", ""},
      {"korvane://a;b", open_kind_t::none, "", ""},
      {"korvane://", open_kind_t::none, "", ""},
      {"https://evil.example/123", open_kind_t::none, "", ""},
      {"file:///home/a/session.korvane", open_kind_t::play_recording, "", ""},
      {"file:///home/a/peer.korvaneid", open_kind_t::connection_file, "", ""},
      {"file:///home/a/notes.txt", open_kind_t::none, "", ""},
      {"file://localhost/home/a/my%20talk.korvane", open_kind_t::play_recording, "", ""},
      {"file://elsewhere/home/a/x.korvane", open_kind_t::none, "", ""},
      {"korvane://%zz", open_kind_t::none, "", ""},
      {"korvane://42%", open_kind_t::none, "", ""},
  };
  for (const auto& c : cases) {
    const open_request_t request = parse_link(c.link);
    EXPECT_EQ(request.kind, c.kind) << c.link;
    EXPECT_EQ(request.address, c.address) << c.link;
    EXPECT_EQ(request.request_id, c.request_id) << c.link;
    if (c.kind == open_kind_t::session) {
      EXPECT_EQ(request.session_type, session_type_desktop);
    }
  }
  EXPECT_EQ(parse_file("/tmp/a b.korvane").path, "/tmp/a b.korvane");
  EXPECT_EQ(parse_file("/tmp/x.korvaneid").kind, open_kind_t::connection_file);
  EXPECT_EQ(parse_file("/tmp/x.korvane.txt").kind, open_kind_t::none);
}

TEST(open_request, percent_escapes_and_limits) {
  EXPECT_EQ(percent_decoded("a%20b%2Fc%zz%4"), "a b/c%zz%4");
  EXPECT_EQ(parse_link("file:///tmp/my%20talk.korvane").path, "/tmp/my talk.korvane");
  EXPECT_EQ(parse_link("korvane://" + std::string(5000, '1')).kind, open_kind_t::none);
  EXPECT_EQ(parse_link("korvane://" + std::string(254, '1')).kind, open_kind_t::none);
  EXPECT_EQ(parse_link("korvane://" + std::string(253, '1')).kind, open_kind_t::session);
  EXPECT_EQ(parse_file(std::string("/tmp/a\0b.korvane", 16)).kind, open_kind_t::none);
}

}  // namespace
}  // namespace app
