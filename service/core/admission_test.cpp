/*
 * Tests the admission checks by tables, calling the functions directly with no process or relay.
 * The first test sends whole requests through check_admission, with a new fixture for each row
 * giving it settings, running sessions and a back-off. The other three call version negotiation,
 * the access-control list and the support id list on their own, so their rows can go into edge
 * cases without passing the earlier checks.
 */
#include "service/core/admission.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "protocol/peer/auth_packets.h"
#include "relay/link/relay_test_util.h"

namespace app {
namespace {

// The access-control rows write this number out as text, next to one a digit shorter and one a
// digit longer, so changing it means changing them too.
constexpr std::uint32_t peer_id = 424242;

// What every row starts from: accepting and login on, nothing else set.
const char base_settings[] = "tq.features.accept=true\ntq.security.login_enabled=true\n";

// Everything one check_admission call reads. `running` owns the session entries and `sessions`
// holds plain pointers to them, the form the checks take.
struct fixture_t {
  std::unique_ptr<config::config_provider_t> store;
  std::list<session_entry_t*> sessions;
  std::vector<std::unique_ptr<session_entry_t>> running;
  // The clock stands at 0, so a back-off cannot run out during a test.
  login_backoff_t backoff{[] { return std::int64_t{0}; }};
  base::logger_t log{"admission_test"};

  // `settings` at the system location, `forced` at the overrides location.
  explicit fixture_t(const std::string& settings, const std::string& forced = "")
      : store(tqnet::test::settings_store(base_settings + settings)) {
    // The second layer plays the policy: the same file-manager setting counts as forced from here,
    // but not from the system location.
    store->add_layer(config::config_location_overrides,
                     std::make_unique<tqnet::test::writable_text_layer_t>(forced));
  }
  // Adds to what is already running, so a test can mix kinds by calling it twice. Each entry is
  // allocated on its own, and its pointer in `sessions` stays good when the vector grows.
  void run_sessions(std::uint32_t count, std::uint32_t flags) {
    for (std::uint32_t i = 0; i < count; ++i) {
      running.push_back(std::make_unique<session_entry_t>());
      running.back()->host_kind = 1;
      running.back()->request_flags = flags;
      sessions.push_back(running.back().get());
    }
  }
  // Fills in every input, so no check is skipped for a null pointer. The back-off peer is built
  // the same way as where the test reads the failures afterwards.
  admission_result_t check(const session_request_packet_t& request,
                           const base::string_t& alias = "desk.example") {
    admission_inputs_t in;
    in.provider = store.get();
    in.sessions = &sessions;
    in.backoff = &backoff;
    in.request = &request;
    in.client_id = peer_id;
    in.alias = alias;
    in.backoff_peer = backoff_peer_t::of(peer_id, "");
    return check_admission(in, log);
  }
};

// The defaults give an ordinary session: no support flag, no id, and a kind other than the 10 that
// the file-manager check looks for.
session_request_packet_t request_of(std::uint32_t flags = 0, const char* id = "",
                                    std::uint64_t kind = 61) {
  session_request_packet_t request(user_identity_t(), 0, capabilities_t(), string_map_t(), kind,
                                   flags, base::string_t(id));
  return request;
}

// Each refusal is first provoked alone; the last rows make two checks fail at once and expect the
// codes of the earlier one, which pins the order.
TEST(admission, each_check_refuses_with_its_codes_and_the_first_failing_check_answers) {
  struct row_t {
    const char* what;
    std::string settings;
    std::string forced;
    std::uint32_t request_flags;
    const char* request_id;
    std::uint64_t kind;
    std::uint32_t low, high;
    std::uint32_t running;  // incoming non-support sessions
    std::uint32_t failures;
    admission_refusal_t expected;  // {0, 0}: admitted
  };
  // Both settings are needed for a support request to get past the policy and id checks, so rows
  // that test something later start from this.
  const std::string support_ok =
      "tq.security.allow_support_session=true\ntq.tqnet.accept_session_request_ids=abc,def\n";
  // A row's settings are appended to the base settings, so "login off" repeats a key that the base
  // has already set to true. "login missing" leaves the value empty and expects the same refusal,
  // as login falls back to off.
  const row_t rows[] = {
      {"admitted", "", "", 0, "", 61, 1, 4, 0, 0, {0, 0}},
      {"login missing", "tq.security.login_enabled=\n", "", 0, "", 61, 1, 4, 0, 0, {4, 7}},
      {"login off", "tq.security.login_enabled=false\n", "", 0, "", 61, 1, 4, 0, 0, {4, 7}},
      {"accepting off", "tq.features.accept=false\n", "", 0, "", 61, 1, 4, 0, 0, {4, 7}},
      {"support not allowed", "", "", 1, "abc", 61, 1, 4, 0, 0, {4, 7}},
      {"only support",
       "tq.security.allow_only_support_session=true\n",
       "",
       0,
       "",
       61,
       1,
       4,
       0,
       0,
       {4, 7}},
      {"support id empty", support_ok, "", 1, "", 61, 1, 4, 0, 0, {4, 7}},
      {"support id a part of a listed one", support_ok, "", 1, "ab", 61, 1, 4, 0, 0, {4, 7}},
      {"support id listed", support_ok, "", 1, "def", 61, 1, 4, 0, 0, {0, 0}},
      {"no common version", "", "", 0, "", 61, 5, 9, 0, 0, {12, 5}},
      {"incoming limit", "tq.session.limit_incoming=2\n", "", 0, "", 61, 1, 4, 2, 0, {3, 28}},
      {"below the limit", "tq.session.limit_incoming=3\n", "", 0, "", 61, 1, 4, 2, 0, {0, 0}},
      {"support passes the limit",
       support_ok + "tq.session.limit_incoming=2\n",
       "",
       1,
       "abc",
       61,
       1,
       4,
       2,
       0,
       {0, 0}},
      {"file manager off by policy",
       "",
       "tq.security.file_manager=false\n",
       0,
       "",
       10,
       1,
       4,
       0,
       0,
       {6, 6}},
      {"file manager off by the user",
       "tq.security.file_manager=false\n",
       "",
       0,
       "",
       10,
       1,
       4,
       0,
       0,
       {0, 0}},
      {"policy, other kind", "", "tq.security.file_manager=false\n", 0, "", 61, 1, 4, 0, 0, {0, 0}},
      {"back-off", "", "", 0, "", 61, 1, 4, 0, 1, {2, 12}},
      {"acl, empty list", "tq.security.acl_enabled=true\n", "", 0, "", 61, 1, 4, 0, 0, {7, 14}},
      // Two failing checks: the first one's answer.
      {"login off and no version",
       "tq.security.login_enabled=false\n",
       "",
       0,
       "",
       61,
       5,
       9,
       0,
       0,
       {4, 7}},
      {"no version and over the limit",
       "tq.session.limit_incoming=1\n",
       "",
       0,
       "",
       61,
       5,
       9,
       1,
       0,
       {12, 5}},
      {"limit and back-off", "tq.session.limit_incoming=1\n", "", 0, "", 61, 1, 4, 1, 1, {3, 28}},
      {"policy and back-off",
       "",
       "tq.security.file_manager=false\n",
       0,
       "",
       10,
       1,
       4,
       0,
       1,
       {6, 6}},
      {"back-off and acl", "tq.security.acl_enabled=true\n", "", 0, "", 61, 1, 4, 0, 1, {2, 12}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    fixture_t f(row.settings, row.forced);
    f.run_sessions(row.running, 0);
    // A running support session never counts.
    f.run_sessions(1, session_request_packet_t::request_support);
    // One recorded failure is enough to block the peer, so the back-off rows use 1.
    for (std::uint32_t i = 0; i < row.failures; ++i) f.backoff.record(peer_id, false);
    session_request_packet_t request = request_of(row.request_flags, row.request_id, row.kind);
    // Set on the finished request, because request_of has no parameters for the version range.
    request.lowest_version = row.low;
    request.highest_version = row.high;
    const admission_result_t result = f.check(request);
    // No refusal uses the control code 0, so it can stand for "admitted" in the table.
    const bool admit = row.expected.control_code == 0;
    EXPECT_EQ(result.admitted, admit);
    if (admit) {
      // Every admitted row offers versions 1 to 4 and excludes none, so the answer is the highest.
      EXPECT_EQ(result.version, 4u);
    } else {
      EXPECT_EQ(result.refusal, row.expected);
    }
    // A refusal never changes the back-off.
    EXPECT_EQ(f.backoff.failures(backoff_peer_t::of(peer_id, "")), row.failures);
  }
  // A peer's id of two NUL bytes reads as one NUL (the reader drops a last
  // NUL): refused against a list that ends in a separator.
  for (const char* list : {"abc,", "abc;", "abc, def;"}) {
    SCOPED_TRACE(list);
    fixture_t f(std::string("tq.security.allow_support_session=true\n"
                            "tq.tqnet.accept_session_request_ids=") +
                list + "\n");
    // Starts from a listed id, with support sessions allowed, so the id replaced below is the only
    // thing that can cause the refusal.
    session_request_packet_t request =
        request_of(session_request_packet_t::request_support, "abc", 61);
    request.request_id = base::string_t(base::string_t::utf8, "\0\0", 2);
    // Confirms that one NUL is really left in the id; with an empty id the loop would test a
    // different case.
    ASSERT_EQ(request.request_id.length(), 1u);
    const admission_result_t result = f.check(request);
    EXPECT_FALSE(result.admitted);
    EXPECT_EQ(result.refusal, (admission_refusal_t{4, 7}));
  }
}

// An expected 0 means that no version is left.
TEST(admission, versions_are_negotiated_within_the_range_without_the_excluded_ones) {
  struct row_t {
    std::uint32_t low, high;
    std::vector<std::uint32_t> excluded;
    std::uint32_t expected;
  };
  // Among the edges: 0..9 is cut to the known versions and gives 4, the reversed range 3..2 gives
  // 0, excluding 3 from 2..2 changes nothing, and a version excluded twice is simply excluded.
  const row_t rows[] = {
      {1, 4, {}, 4}, {1, 4, {4}, 3}, {1, 4, {4, 3, 2}, 1}, {1, 4, {1, 2, 3, 4}, 0}, {5, 9, {}, 0},
      {0, 0, {}, 0}, {1, 1, {1}, 0}, {1, 1, {}, 1},        {2, 3, {}, 3},           {3, 2, {}, 0},
      {0, 9, {}, 4}, {2, 2, {3}, 2}, {4, 4, {4, 4}, 0},    {0, 1, {}, 1},
  };
  for (const row_t& row : rows) {
    session_request_packet_t request = request_of();
    request.lowest_version = row.low;
    request.highest_version = row.high;
    for (std::uint32_t v : row.excluded) request.excluded_versions.push_back(v);
    EXPECT_EQ(negotiate_version(request), row.expected)
        << row.low << ".." << row.high << " without " << row.excluded.size();
  }
}

// Calls check_acl directly, so no other check can be the reason for an answer.
TEST(admission, the_access_control_list_matches_ids_exactly_and_aliases_by_pattern) {
  struct row_t {
    const char* list;
    std::uint32_t id;
    const char* alias;
    bool admitted;
  };
  const row_t rows[] = {
      {"", peer_id, "desk", false},
      {"424242:1", peer_id, "desk", true},
      {"42424:1", peer_id, "desk", false},
      {"4242420:1", peer_id, "desk", false},
      {"*.corp:1", peer_id, "desk.corp", true},
      {"*.corp:1", peer_id, "desk.corp.example", false},
      {"desk-??:1", peer_id, "desk-07", true},
      {"desk-??:1", peer_id, "desk-7", false},
      // Case-insensitive on both sides.
      {"*.CORP:1", peer_id, "desk.corp", true},
      {"*.corp:1", peer_id, "DESK.CORP", true},
      {"other:1;*.corp:1", peer_id, "a.corp", true},
      // Nothing vouched for: no entry names the peer.
      {"*:1", 0, "desk", false},
      {"0:1", 0, "", false},
      {"*:1", peer_id, "", false},
  };
  for (const row_t& row : rows) {
    fixture_t f(std::string("tq.security.acl_enabled=true\ntq.security.acl_list=") + row.list +
                "\n");
    EXPECT_EQ(check_acl(f.store.get(), row.id, row.alias), row.admitted)
        << row.list << " / " << row.id << " / " << row.alias;
  }
  // Aliases holding a NUL are no aliases: what stands before the NUL is not matched.
  struct nul_row_t {
    const char* list;
    std::string alias;
  };
  // The lengths are given because a std::string made from a plain literal would end at the first
  // NUL. Cut there, the last two aliases would read "desk" and match their lists.
  const nul_row_t nul_rows[] = {
      {"*:1", std::string("\0", 1)},
      {"*:1", std::string("\0\0", 2)},
      {"desk:1", std::string("desk\0evil", 9)},
      {"desk*:1", std::string("desk\0", 5) + "x"},
  };
  for (const nul_row_t& row : nul_rows) {
    fixture_t f(std::string("tq.security.acl_enabled=true\ntq.security.acl_list=") + row.list +
                "\n");
    const base::string_t alias(base::string_t::utf8, row.alias.data(),
                               static_cast<std::int64_t>(row.alias.size()));
    EXPECT_FALSE(check_acl(f.store.get(), peer_id, alias))
        << row.list << " / alias of " << row.alias.size() << " bytes";
  }
  // With the list switched off its content no longer matters: an empty list admits a known peer
  // and also one with id 0 and no alias.
  fixture_t off("tq.security.acl_enabled=false\ntq.security.acl_list=\n");
  EXPECT_TRUE(check_acl(off.store.get(), peer_id, "anyone"));
  EXPECT_TRUE(check_acl(off.store.get(), 0, ""));
}

// Covers the separators, empty pieces and partial matches of the list, then ids holding a NUL.
TEST(admission, support_ids_are_whole_ids_of_the_list) {
  struct row_t {
    const char* list;
    const char* id;
    bool listed;
  };
  // Separators at either end are harmless, as in ",,abc,,". An id that holds one, such as "abc,"
  // or the whole list "abc,def", is not found, since each piece ends at a separator.
  const row_t rows[] = {
      {"abc,def", "abc", true}, {"abc,def", "def", true},   {"abc, def", "def", true},
      {"abc;def", "def", true}, {"abc def\n", "def", true}, {"abcdef", "abc", false},
      {"abc,def", "bc", false}, {"abc,def", "", false},     {"", "", false},
      {",,abc,,", "abc", true}, {"abc", "abc,", false},     {"abc,def", "abc,def", false},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(request_id_listed(row.list, row.id), row.listed) << row.list << " / " << row.id;
  }
  // An id is its whole text: one holding a NUL is never listed, whatever the
  // list's empty pieces or the text before the NUL.
  const std::string nul_ids[] = {std::string("\0", 1), std::string("\0\0", 2),
                                 std::string("abc\0x", 5), std::string("\0abc", 4)};
  // The lists ending in a separator leave an empty last piece that an id starting with NUL might
  // be taken for; the plain "abc" is there for the id that reads "abc" up to its NUL.
  for (const char* list : {"abc,", "abc;", ",", "abc, ;def", "abc"}) {
    for (const std::string& text : nul_ids) {
      const base::string_t id(base::string_t::utf8, text.data(),
                              static_cast<std::int64_t>(text.size()));
      EXPECT_FALSE(request_id_listed(list, id)) << list << " / id of " << text.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace app
