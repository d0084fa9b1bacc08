#include "service/host/incoming_decision.h"

#include <gtest/gtest.h>

#include "base/logging/logger.h"
#include "service/host/host_test_util.h"
#include "service/host/session_kind.h"

namespace app {
namespace {

constexpr std::uint32_t none = 0;

struct row_t {
  const char* name;
  incoming_facts_t facts;
  incoming_path_t path;
  std::uint32_t reason;  // for refusals
  std::uint32_t outcome;
};

incoming_facts_t facts(interactive_access_t access) {
  incoming_facts_t f;
  f.access = access;
  f.session_type = 0x3f;
  f.peer_version = 4;
  return f;
}

template <class F>
incoming_facts_t with(incoming_facts_t f, F change) {
  change(f);
  return f;
}

TEST(incoming_decision, follows_the_table) {
  const row_t rows[] = {
      {"no frontend, no password, no token", facts(interactive_with_frontend),
       incoming_path_t::refused, desk_rt_no_logon_frontend, auth_no_logon_frontend},
      {"never asked, no password", facts(interactive_never), incoming_path_t::refused,
       desk_rt_logon_disabled, auth_refused_no_dialogue},
      {"frontend alive",
       with(facts(interactive_with_frontend), [](auto& f) { f.frontend_alive = true; }),
       incoming_path_t::interactive, none, none},
      {"always asked", facts(interactive_always), incoming_path_t::interactive, none, none},
      {"admitted support request",
       with(facts(interactive_never), [](auto& f) { f.admitted_support = true; }),
       incoming_path_t::interactive, none, none},
      {"support request permitted for its peer",
       with(facts(interactive_never),
            [](auto& f) {
              f.admitted_support = true;
              f.permitted_support = true;
            }),
       incoming_path_t::permitted, none, none},
      // A permit means nothing without the admission's support policy.
      {"permit without an admitted support request",
       with(facts(interactive_never), [](auto& f) { f.permitted_support = true; }),
       incoming_path_t::refused, desk_rt_logon_disabled, auth_refused_no_dialogue},
      {"password", with(facts(interactive_never), [](auto& f) { f.any_password = true; }),
       incoming_path_t::password, none, none},
      {"password, two-factor unusable",
       with(facts(interactive_never),
            [](auto& f) {
              f.any_password = true;
              f.two_factor_unusable = true;
            }),
       incoming_path_t::refused, desk_rt_two_factor_auth_not_supported, auth_refused_no_dialogue},
      {"volatile token", with(facts(interactive_never), [](auto& f) { f.volatile_token = true; }),
       incoming_path_t::volatile_token, none, none},
      {"no frontend but a password",
       with(facts(interactive_with_frontend), [](auto& f) { f.any_password = true; }),
       incoming_path_t::password, none, none},
      {"file manager not allowed",
       with(facts(interactive_always),
            [](auto& f) {
              f.session_type = 0x2;
              f.file_manager_allowed = false;
            }),
       incoming_path_t::refused, desk_rt_file_transfer_not_supported, auth_refused_no_dialogue},
      {"file manager not allowed, desktop session",
       with(facts(interactive_always),
            [](auto& f) {
              f.session_type = 0x3;
              f.file_manager_allowed = false;
            }),
       incoming_path_t::interactive, none, none},
  };
  for (const row_t& row : rows) {
    const incoming_decision_t d = decide_incoming(row.facts);
    EXPECT_EQ(d.path, row.path) << row.name;
    if (row.path == incoming_path_t::refused) {
      EXPECT_EQ(d.refusal, result_t::from_desk_rt_code(row.reason)) << row.name;
      EXPECT_EQ(d.outcome, row.outcome) << row.name;
      EXPECT_FALSE(is_accepted_outcome(d.outcome)) << row.name;
    }
  }
}

TEST(incoming_decision, offered_methods_by_setting_password_frontend_and_version) {
  EXPECT_EQ(offered_methods(interactive_with_frontend, false, false, 3), 0x1u | 0x4 | 0x8);
  EXPECT_EQ(offered_methods(interactive_with_frontend, true, true, 4), 0x1u | 0x2 | 0x8 | 0x40);
  EXPECT_EQ(offered_methods(interactive_always, false, true, 4), 0x1u | 0x40);
  EXPECT_EQ(offered_methods(interactive_never, true, false, 3), 0x2u | 0x4);
  EXPECT_EQ(offered_methods(interactive_never, false, true, 5), 0x40u);
}

TEST(incoming_decision, an_unknown_interactive_access_is_the_most_restrictive) {
  base::logger_t log("test");
  struct case_t {
    const char* value;
    interactive_access_t access;
  };
  const case_t cases[] = {{nullptr, interactive_with_frontend},
                          {"0", interactive_always},
                          {"1", interactive_with_frontend},
                          {"2", interactive_never},
                          {"3", interactive_never},
                          {"yes", interactive_never}};
  for (const case_t& c : cases) {
    test::memory_store_t store;
    if (c.value) store.set("tq.security.interactive_access", c.value);
    EXPECT_EQ(read_interactive_access(&store.store, log), c.access) << (c.value ? c.value : "-");
  }
}

TEST(session_kind, accepted_outcomes_map_to_logon_kinds) {
  EXPECT_EQ(logon_kind_of(auth_accepted_by_user), 2);
  EXPECT_EQ(logon_kind_of(auth_password), 1);
  EXPECT_EQ(logon_kind_of(auth_token), 0);
  EXPECT_EQ(logon_kind_of(auth_two_factor), 5);
  for (std::uint32_t outcome = 0; outcome < 16; ++outcome) {
    EXPECT_EQ(is_accepted_outcome(outcome), outcome >= 8 && outcome <= 11) << outcome;
  }
}

}  // namespace
}  // namespace app
