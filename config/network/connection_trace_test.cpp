#include "config/network/connection_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/locations/data_locations_test_util.h"
#include "config/store/config_test_util.h"

namespace {

namespace trace = app::connection_trace;
using config_test::str;

TEST(connection_trace_line, fields_are_padded_and_separated_exactly) {
  struct case_t {
    const char* peer;
    int32_t number;
    uint32_t kind;
    bool incoming;
    const char* expected;
  } cases[] = {
      {"123456789", 123456789, 1, true,
       "Incoming    2024-05-06, 07:08    Passwd                            123456789    "
       "123456789\r\n"},
      {"alice@corp", 0, 0, true,
       "Incoming    2024-05-06, 07:08    Token                            alice@corp    0\r\n"},
      {"5", -7, 6, true,
       "Incoming    2024-05-06, 07:08    REJECTED                                  5    -7\r\n"},
      {"42", 42, 7, true,
       "Incoming    2024-05-06, 07:08    Invitation Received                      42    42\r\n"},
      {"42", 42, 7, false,
       "Outgoing    2024-05-06, 07:08    Invitation Sent                          42    42\r\n"},
      {"42", 42, 5, true, "Incoming    2024-05-06, 07:08    ?                      42    42\r\n"},
      {"42", 42, 10, false, "Outgoing    2024-05-06, 07:08    ?                      42    42\r\n"},
      // Longer than the field: written whole.
      {"a-peer-name-of-25-chars!!", 1, 9, false,
       "Outgoing    2024-05-06, 07:08    Invitation Canceled    a-peer-name-of-25-chars!!    "
       "1\r\n"},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(str(trace::format_line("2024-05-06, 07:08", c.peer, c.number, c.kind, c.incoming)),
              c.expected)
        << c.peer << " kind " << c.kind;
  }
}

TEST(connection_trace_line, every_kind_but_the_unknown_is_nineteen_characters) {
  for (uint32_t kind = 0; kind <= 11; ++kind) {
    for (bool incoming : {true, false}) {
      const std::string text = str(trace::kind_text(kind, incoming));
      if (kind == 5 || kind > 9) {
        EXPECT_EQ(text, "?") << kind;
      } else {
        EXPECT_EQ(text.size(), 19u) << kind;
      }
    }
  }
  EXPECT_EQ(str(trace::kind_text(3, true)), "UserSwitch         ");
  EXPECT_EQ(str(trace::kind_text(4, true)), "Restored           ");
  EXPECT_EQ(str(trace::kind_text(2, true)), "User               ");
  EXPECT_EQ(str(trace::kind_text(8, true)), "Invitation REJECTED");
}

TEST(connection_trace_line, peer_control_characters_cannot_forge_lines) {
  struct case_t {
    std::string peer;
    std::string shown;
  } cases[] = {
      {"evil\r\nIncoming", "evil??Incoming"}, {std::string("a\0b", 3), "a?b"},
      {"tab\there\x7f", "tab?here?"},         {"c1\xc2\x85x", "c1?x"},  // NEL in its UTF-8 form
      {"J\xc3\xbcrgen", "J\xc3\xbcrgen"},                               // letters beyond ASCII stay
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},       {"end\xc2", "end\xc2"},
  };
  for (const case_t& c : cases) {
    const base::string_t peer(base::string_t::native, c.peer.data(),
                              static_cast<int64_t>(c.peer.size()));
    EXPECT_EQ(str(trace::printable_peer(peer)), c.shown);
  }
  const std::string line = str(trace::format_line("t", "x\ny", 1, 0, true));
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(connection_trace_line, padding_counts_characters_not_bytes) {
  // Six characters, seven bytes: fourteen blanks before them, as a wide
  // "%20s" would pad.
  EXPECT_EQ(str(trace::format_line("t", "J\xc3\xbcrgen", 1, 0, true)),
            "Incoming    t    Token                                J\xc3\xbcrgen    1\r\n");
}

class connection_trace_file_t : public config_test::root_fixture_t {};

TEST_F(connection_trace_file_t, appends_locked_lines_to_the_chosen_directory) {
  as_user();
  ASSERT_TRUE(set_up(config_test::system_service, true));
  ASSERT_TRUE(set_up(config_test::frontend, true));
  const std::string system_file = root_ + "/etc/korvane/connection_trace.txt";
  const std::string user_file = home_ + "/.korvane/connection_trace.txt";
  ASSERT_FALSE(config_test::exists(user_file));

  bool in_system = false;
  trace::append(in_system, "111", 111, 1, true);
  EXPECT_EQ(config_test::mode_of(user_file), 0644u);
  in_system = true;  // read through the reference at every call
  trace::append(in_system, "222", 222, 7, false);
  trace::append(in_system, "333", 333, 6, true);

  const std::regex time_field(R"(\d{4}-\d{2}-\d{2}, \d{2}:\d{2})");
  const std::string user_text = config_test::read_text(user_file);
  EXPECT_TRUE(std::regex_search(user_text, time_field)) << user_text;
  EXPECT_EQ(std::regex_replace(user_text, time_field, "T"),
            "Incoming    T    Passwd                                  111    111\r\n");
  EXPECT_EQ(std::regex_replace(config_test::read_text(system_file), time_field, "T"),
            "Outgoing    T    Invitation Sent                         222    222\r\n"
            "Incoming    T    REJECTED                                333    333\r\n");
}

TEST_F(connection_trace_file_t, concurrent_writers_never_interleave) {
  as_user();
  ASSERT_TRUE(set_up(config_test::frontend, false));
  const bool in_system = true;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t, &in_system] {
      for (int i = 0; i < 50; ++i) trace::append(in_system, "peer", t * 1000 + i, 0, true);
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::string text = config_test::read_text(home_ + "/.korvane/connection_trace.txt");
  const std::regex line(
      R"(Incoming    [^\r\n]+    Token                                  peer    \d+\r\n)");
  EXPECT_EQ(std::regex_replace(text, line, ""), "");
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 200u);
}

TEST_F(connection_trace_file_t, root_does_not_follow_a_planted_link) {
  ASSERT_EQ(::chown(home_.c_str(), 1000, 1000), 0);
  ASSERT_TRUE(set_up(config_test::frontend, false));
  const std::string file = home_ + "/.korvane/connection_trace.txt";
  const std::string victim = root_ + "/victim";
  config_test::write_text(victim, "keep");
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), file.c_str()), 0);
  trace::append(true, "x", 1, 0, true);
  EXPECT_EQ(config_test::read_text(victim), "keep");
}

TEST_F(connection_trace_file_t, nothing_is_written_before_set_up) {
  trace::append(true, "x", 1, 0, true);
  trace::append(false, "x", 1, 0, true);
  EXPECT_FALSE(config_test::exists(root_ + "/connection_trace.txt"));
}

}  // namespace
