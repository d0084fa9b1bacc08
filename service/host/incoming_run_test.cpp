#include <gtest/gtest.h>

#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_test_util.h"
#include "service/host/local_capabilities.h"
#include "service/security/security_test_util.h"
#include "service/security/two_factor.h"

namespace app {
namespace {

using test::control_t;

class incoming_run_test : public test::security_store_test {
 protected:
  void SetUp() override {
    security_store_test::SetUp();
    system("tq.features.trace.connection", "false");
    services_.store = &store_;
  }

  struct result_of_run_t {
    std::uint32_t outcome;
    std::vector<std::uint8_t> peer_ids;
    std::vector<std::uint32_t> end_codes;
    std::vector<control_t> controls;
    std::vector<std::uint8_t> process_ids;
    user_identity_t peer_identity;
    std::vector<std::string> account_tokens;
  };

  // One incoming run of a request of `type` from a peer of `version`.
  result_of_run_t run(std::uint32_t type = 0x3d, std::uint32_t version = 4, std::uint32_t flags = 0,
                      bool admitted_support = false) {
    result_of_run_t out{};
    fiber::test::run_in_fiber([&] {
      test::fake_peer_link_t peer;
      peer.info = vouched_;
      test::fake_process_link_t process;
      host_request_t request;
      request.session_type = type;
      request.request_flags = flags;
      session_host_t host(services_, steps_, request);
      incoming_request_t incoming;
      incoming.peer = &peer;
      incoming.process = &process;
      incoming.peer_identity.client_id = 555;
      incoming.peer_identity.alias = "asserted";
      incoming.peer_version = version;
      incoming.peer_capabilities = peer_capabilities_;
      incoming.admitted_support = admitted_support;
      std::uint32_t uid = 0;
      out.outcome = host.run_incoming(incoming, uid);
      EXPECT_EQ(uid, services_.console);
      EXPECT_EQ(services_.chosen_user, services_.console);
      out.peer_ids = test::ids_of(peer.pushed);
      for (const auto& p : peer.pushed) {
        if (p.id() == 0x02) out.end_codes.push_back(p.as<session_packet_02_b_t>()->reason.code);
      }
      out.controls = peer.controls;
      out.process_ids = test::ids_of(process.sent);
      if (!process.sent.empty() && process.sent.back().id() == 0x0d) {
        start_ = process.sent.back().as<session_credential_packet_t>();
      }
      out.peer_identity = host.peer_identity();
      for (const auto& token : peer.account_tokens)
        out.account_tokens.emplace_back(token.begin(), token.end());
    });
    return out;
  }

  test::fake_services_t services_;
  test::fake_steps_t steps_;
  tqnet::peer_info_t vouched_;
  capabilities_t peer_capabilities_{capability_two_factor_auth, 0, 0, 0, 0};
  base::auto_acquire_t<session_credential_packet_t> start_;
};

TEST_F(incoming_run_test, refusals_without_a_dialogue_answer_the_tables_reasons) {
  struct case_t {
    const char* name;
    const char* access;
    bool password;
    bool peer_two_factor;
    bool file_manager;
    std::uint32_t type;
    std::uint32_t reason;
    std::uint32_t outcome;
  };
  const case_t cases[] = {
      {"no frontend", "1", false, true, true, 0x3d, desk_rt_no_logon_frontend, 5},
      {"never asked", "2", false, true, true, 0x3d, desk_rt_logon_disabled, 4},
      {"unknown setting", "9", false, true, true, 0x3d, desk_rt_logon_disabled, 4},
      {"file manager off", "0", false, true, false, 0x2, desk_rt_file_transfer_not_supported, 4},
      // Last: the password stays set.
      {"two-factor unusable", "2", true, false, true, 0x3d, desk_rt_two_factor_auth_not_supported,
       4},
  };
  for (const case_t& c : cases) {
    system("tq.security.interactive_access", c.access);
    system("tq.features.file_manager", c.file_manager ? "true" : "false");
    if (c.password) {
      permission_profiles_t profiles(&store_);
      ASSERT_TRUE(profiles.set_password("_unattended_access", "correct horse battery"));
      ASSERT_TRUE(set_two_factor_key(&store_, new_two_factor_key()));
    }
    peer_capabilities_.bits = c.peer_two_factor ? capability_two_factor_auth : 0;
    steps_ = test::fake_steps_t();
    const result_of_run_t r = run(c.type);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(r.controls, (std::vector<control_t>{{0, c.outcome}})) << c.name;
    EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x02})) << c.name;  // no hello
    EXPECT_EQ(r.end_codes, (std::vector<std::uint32_t>{c.reason})) << c.name;
    EXPECT_TRUE(r.process_ids.empty()) << c.name;
    EXPECT_EQ(steps_.process_starts, 0) << c.name;
    EXPECT_TRUE(steps_.dialogues.empty()) << c.name;
  }
}

TEST_F(incoming_run_test, an_accepted_password_starts_the_session) {
  system("tq.security.interactive_access", "2");
  permission_profiles_t profiles(&store_);
  ASSERT_TRUE(profiles.set_password("_unattended_access", "correct horse battery"));
  steps_.outcome = auth_password;
  const result_of_run_t r = run(0x3d, 3);
  EXPECT_EQ(r.outcome, auth_password);
  ASSERT_EQ(steps_.dialogues.size(), 1u);
  EXPECT_FALSE(steps_.dialogues[0].single_attempt);
  EXPECT_EQ(steps_.dialogues[0].offered, 0x2u | 0x4);        // version 3: no 0x40
  EXPECT_EQ(r.peer_ids, (std::vector<std::uint8_t>{0x01}));  // the hello, no end reason
  EXPECT_EQ(r.controls, (std::vector<control_t>{{1, auth_password}}));
  EXPECT_EQ(steps_.process_starts, 1);
  EXPECT_EQ(r.process_ids, (std::vector<std::uint8_t>{0x0d}));
  ASSERT_TRUE(start_);
  EXPECT_EQ(start_->mode, 1);  // logon kind "Passwd"
  EXPECT_EQ(start_->features, 0x3du);
  EXPECT_EQ(steps_.sessions, 1);
}

TEST_F(incoming_run_test, the_session_users_account_token_goes_out_once_accepted) {
  struct case_t {
    const char* name;
    std::uint32_t outcome;  // of the dialogue
    const char* token;      // of the console user's account information; null: none
    std::vector<std::string> sent;
  };
  const std::vector<case_t> cases = {
      {"signed in", auth_password, "account-token", {"account-token"}},
      {"no account information", auth_password, nullptr, {}},
      {"refused", auth_refused, "account-token", {}},
  };
  system("tq.security.interactive_access", "2");
  permission_profiles_t profiles(&store_);
  ASSERT_TRUE(profiles.set_password("_unattended_access", "correct horse battery"));
  for (const case_t& c : cases) {
    steps_ = test::fake_steps_t();
    steps_.outcome = c.outcome;
    services_.account_tokens.clear();
    if (c.token != nullptr) services_.account_tokens[services_.console] = c.token;
    services_.account_tokens[services_.console + 1] = "somebody-else";
    EXPECT_EQ(run(0x3d, 3).account_tokens, c.sent) << c.name;
  }
}

TEST_F(incoming_run_test, the_interactive_path_needs_its_session_process_first) {
  system("tq.security.interactive_access", "0");
  steps_.outcome = auth_accepted_by_user;
  result_of_run_t r = run(0x3d, 4);
  EXPECT_EQ(steps_.process_starts, 1);
  ASSERT_EQ(steps_.dialogues.size(), 1u);
  EXPECT_EQ(steps_.dialogues[0].offered, 0x1u | 0x4 | 0x40);  // version 4
  EXPECT_EQ(r.controls, (std::vector<control_t>{{1, auth_accepted_by_user}}));

  steps_ = test::fake_steps_t();
  steps_.process_ok = false;
  r = run();
  EXPECT_EQ(r.outcome, auth_ended);
  EXPECT_EQ(r.controls, (std::vector<control_t>{{0, 0}}));
  EXPECT_TRUE(r.peer_ids.empty());  // no hello, no end reason
  EXPECT_TRUE(steps_.dialogues.empty());
}

TEST_F(incoming_run_test, only_an_admitted_support_request_is_taken_interactively) {
  system("tq.security.interactive_access", "2");
  steps_.outcome = auth_rejected;
  run(0x3d, 4, session_host_t::request_support, true);
  EXPECT_EQ(steps_.process_starts, 1);
  EXPECT_EQ(steps_.dialogues.size(), 1u);

  steps_ = test::fake_steps_t();
  const result_of_run_t r = run(0x3d, 4, session_host_t::request_support, false);
  EXPECT_EQ(r.end_codes, (std::vector<std::uint32_t>{desk_rt_logon_disabled}));
  EXPECT_EQ(steps_.process_starts, 0);
}

TEST_F(incoming_run_test, only_the_relays_word_makes_the_peer_verified) {
  system("tq.security.interactive_access", "2");
  result_of_run_t r = run();
  EXPECT_EQ(r.peer_identity.flags, 0);
  EXPECT_EQ(r.peer_identity.alias, base::string_t("asserted"));

  vouched_.client_id = 77;
  r = run();
  EXPECT_EQ(r.peer_identity.flags, user_identity_t::flag_verified);
  EXPECT_EQ(r.peer_identity.client_id, 77u);
  EXPECT_EQ(r.peer_identity.alias, base::string_t("77"));
}

TEST_F(incoming_run_test, a_peer_without_the_capability_never_uses_a_stored_volatile_token) {
  system("tq.security.interactive_access", "2");
  vouched_.fingerprint = base::auto_blob_t("\x01\x02", 2);
  set(config::config_location_service, "tq.tqnet.accept_volatile_tokens", "0102:abc;");
  steps_.outcome = auth_token;
  peer_capabilities_.bits = 0;
  result_of_run_t r = run();
  EXPECT_EQ(r.end_codes, (std::vector<std::uint32_t>{desk_rt_logon_disabled}));
  EXPECT_TRUE(steps_.dialogues.empty());

  peer_capabilities_.bits = capability_volatile_token;
  r = run();
  ASSERT_EQ(steps_.dialogues.size(), 1u);
  EXPECT_TRUE(steps_.dialogues[0].single_attempt);
  EXPECT_EQ(r.controls, (std::vector<control_t>{{1, auth_token}}));
}

}  // namespace
}  // namespace app
