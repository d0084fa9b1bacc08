#include "service/host/restart_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto/digest.h"
#include "config/store/config_map_item.h"
#include "protocol/session/setup_packets.h"
#include "service/host/local_capabilities.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

using strings_t = std::vector<std::string>;

class fake_env_t : public i_restart_env_t {
 public:
  void send_peer(const session_packet_1f_t& p) override {
    peer.push_back(std::to_string(p.kind) + "/" + std::to_string(p.value) +
                   (p.data.is_valid() && p.data.size() != 0 ? " token" : ""));
    if (p.data.is_valid()) last_token = p.data;
    last_peer_texts = std::string(p.first_text.c_str()) + "|" + p.second_text.c_str();
  }
  void send_process(const base::auto_acquire_t<tqnet::packet_t>& p) override {
    if (auto* r = dynamic_cast<session_packet_14_t*>(p.get())) {
      process.push_back("14 " + std::to_string(r->step));
    } else if (auto* t = dynamic_cast<session_packet_15_t*>(p.get())) {
      process.push_back("15 " + std::to_string(t->kind) + " " + t->data.to_hex().c_str() + " " +
                        t->extra.to_hex().c_str());
    } else if (auto* n = dynamic_cast<session_packet_1e_t*>(p.get())) {
      process.push_back("1e " + std::to_string(n->kind));
    }
  }
  base::auto_blob_t peer_identity_blob() override { return identity; }
  std::uint64_t peer_capability_bits() override { return capabilities; }
  bool two_factor_applies_to_volatile_tokens() override { return two_factor; }
  bool restart_allowed() override { return allowed; }
  const session_permissions_packet_t* requested_permissions() override {
    return with_permissions ? &permissions : nullptr;
  }
  void consume_volatile_token(const base::auto_blob_t&) override { calls.push_back("consume"); }
  void end_session(const result_t& r) override {
    calls.push_back("end " + std::to_string(r.category) + "/" + std::to_string(r.code));
  }
  bool is_system_wide() override { return system_wide; }
  bool safe_restart_allowed() override { return safe_allowed; }
  void note_restart_pending() override { calls.push_back("pending"); }
  void suspend_connections() override { calls.push_back("suspend"); }
  bool check_local_account(const base::string_t& a, const base::string_t& p) override {
    calls.push_back(std::string("check ") + a.c_str());
    return a == "admin" && p == "right";
  }
  bool restart_computer(const base::string_t& a, const base::string_t&) override {
    calls.push_back(std::string("restart ") + a.c_str());
    return restart_works;
  }

  strings_t peer, process, calls;
  base::auto_blob_t last_token;
  std::string last_peer_texts;
  base::auto_blob_t identity = base::auto_blob_t::from_hex("a1b2c3");
  std::uint64_t capabilities = 0;
  bool two_factor = false;
  bool allowed = true;
  bool with_permissions = true;
  session_permissions_packet_t permissions;
  bool system_wide = true;
  bool safe_allowed = false;
  bool restart_works = true;
};

class restart_exchange_test : public test::security_store_test {
 protected:
  void frontend(std::uint32_t kind, const char* a = "", const char* b = "") {
    session_packet_1e_t p(kind);
    p.text_a = a;
    p.text_b = b;
    exchange_.on_frontend_request(p);
  }
  void peer(std::uint32_t kind, std::uint32_t value = 0, const char* a = "", const char* b = "") {
    session_packet_1f_t p(kind, value);
    p.first_text = a;
    p.second_text = b;
    exchange_.on_peer_packet(p);
  }
  std::string stored(const char* key) {
    config::config_map_item_t map(&store_, config::config_location_service, key, {}, false);
    base::string_t value;
    return map.get("a1b2c3", value) ? value.c_str() : "";
  }

  fake_env_t env_;
  restart_exchange_t exchange_{env_, &store_};
};

TEST_F(restart_exchange_test, refusals_map_to_the_frontends_results) {
  struct row_t {
    std::uint32_t kind, value;
    std::uint8_t result;
  };
  const row_t rows[] = {
      {12, 2, 17}, {8, 2, 11}, {7, 2, 11},  {9, 2, 11}, {7, 0, 12},
      {12, 0, 12}, {8, 6, 13}, {12, 4, 13}, {9, 1, 12},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(restart_exchange_t::refusal_result(row.kind, row.value), row.result)
        << row.kind << "/" << row.value;
    env_.process.clear();
    frontend(0);
    peer(row.kind, row.value);
    EXPECT_EQ(env_.process, strings_t{"14 " + std::to_string(row.result)});
    EXPECT_FALSE(exchange_.restart_offered());
  }
}

TEST_F(restart_exchange_test, the_controlling_side_passes_requests_only_after_an_offer) {
  frontend(1);  // no offer yet
  frontend(4, "admin", "pw");
  peer(6);  // an answer without an offer is dropped
  EXPECT_TRUE(env_.peer.empty());
  EXPECT_TRUE(env_.process.empty());

  frontend(0);
  frontend(0);  // pending: nothing more
  session_packet_1f_t token(5);
  token.data = base::auto_blob_t::from_hex("0102");
  exchange_.on_peer_packet(token);
  EXPECT_TRUE(exchange_.restart_offered());
  frontend(2);
  frontend(4, "admin", "pw");
  EXPECT_EQ(env_.last_peer_texts, "admin|pw");
  frontend(3);
  frontend(9);
  EXPECT_EQ(env_.peer, (strings_t{"1/0", "3/0", "11/0", "10/0"}));
  peer(6);
  EXPECT_FALSE(exchange_.restart_offered());
  peer(10);
  EXPECT_EQ(env_.process, (strings_t{"15 1 0102 a1b2c3", "14 10", "1e 3"}));
}

TEST_F(restart_exchange_test, after_a_switch_of_sides_only_notices_pass) {
  exchange_.set_sides_switched(true);
  frontend(0);
  frontend(3);
  peer(1);
  peer(5);
  peer(12, 2);
  peer(10);
  EXPECT_TRUE(env_.peer.empty());
  EXPECT_EQ(env_.process, strings_t{"1e 3"});
  EXPECT_FALSE(exchange_.volatile_token_issued());
}

TEST_F(restart_exchange_test, a_token_is_issued_once_and_stored_with_the_permissions) {
  peer(2);  // restart before any token request: ignored
  EXPECT_TRUE(env_.peer.empty());
  peer(1);
  ASSERT_EQ(env_.peer, strings_t{"5/0 token"});
  EXPECT_EQ(env_.last_token.size(), 16u);
  EXPECT_TRUE(exchange_.volatile_token_issued());
  const std::string value = stored("tq.tqnet.accept_volatile_tokens");
  // Kept as the token's SHA-256 and the issue time, never the token itself.
  ASSERT_EQ(value.size(), 80u);
  EXPECT_EQ(value.substr(0, 64), base::sha256(env_.last_token).to_hex().c_str());
  EXPECT_EQ(value.find(env_.last_token.to_hex().c_str()), std::string::npos);
  EXPECT_FALSE(stored("tq.tqnet.accept_volatile_tokens_info").empty());
  peer(1);  // a second request: no second token
  EXPECT_EQ(env_.peer.size(), 1u);
}

TEST_F(restart_exchange_test, token_requests_are_refused_by_the_table) {
  struct row_t {
    const char* name;
    void (*setup)(fake_env_t&);
    bool accept_off;
    const char* reply;
    bool consumed;
  };
  const row_t rows[] = {
      {"no identity blob", [](fake_env_t& e) { e.identity = {}; }, false, "9/0", false},
      {"two-factor without the capability", [](fake_env_t& e) { e.two_factor = true; }, false,
       "9/0", false},
      {"not allowed", [](fake_env_t& e) { e.allowed = false; }, false, "7/0", true},
      {"accepting off", [](fake_env_t&) {}, true, "7/0", true},
      {"no permissions", [](fake_env_t& e) { e.with_permissions = false; }, false, "8/2", false},
  };
  for (const row_t& row : rows) {
    fake_env_t env;
    restart_exchange_t exchange(env, &store_);
    row.setup(env);
    set(config::config_location_service, "tq.features.accept", row.accept_off ? "false" : "true");
    session_packet_1f_t request(1);
    exchange.on_peer_packet(request);
    EXPECT_EQ(env.peer, strings_t{row.reply}) << row.name;
    EXPECT_EQ(env.calls, row.consumed ? strings_t{"consume"} : strings_t{}) << row.name;
    EXPECT_FALSE(exchange.volatile_token_issued()) << row.name;
  }
  // With the capability two-factor does not stand in the way.
  env_.two_factor = true;
  env_.capabilities = capability_two_factor_auth;
  peer(1);
  EXPECT_EQ(env_.peer, strings_t{"5/0 token"});
}

TEST_F(restart_exchange_test, a_restart_ends_the_session_and_keeps_the_token) {
  env_.system_wide = false;
  peer(1);
  peer(2);  // not the system-wide service: no answer, token stays
  EXPECT_EQ(env_.peer, strings_t{"5/0 token"});
  EXPECT_TRUE(exchange_.volatile_token_issued());

  env_.system_wide = true;
  peer(3);  // safe restart without its helper
  EXPECT_EQ(env_.peer.back(), "8/2");
  EXPECT_FALSE(exchange_.volatile_token_issued());

  env_.calls.clear();
  peer(1);
  peer(2);
  EXPECT_EQ(env_.peer.back(), "6/0");
  EXPECT_EQ(env_.calls, (strings_t{"restart ", "pending", "end 5/13", "suspend"}));
  EXPECT_TRUE(exchange_.volatile_token_issued());

  fake_env_t failing;
  failing.restart_works = false;
  failing.safe_allowed = true;
  restart_exchange_t other(failing, &store_);
  session_packet_1f_t request(1), safe(3);
  other.on_peer_packet(request);
  other.on_peer_packet(safe);
  EXPECT_EQ(failing.peer, (strings_t{"5/0 token", "8/2"}));
  EXPECT_EQ(failing.calls, (strings_t{"restart ", "consume"}));
}

TEST_F(restart_exchange_test, the_fourth_credential_request_is_refused_unchecked) {
  for (int i = 0; i < 3; ++i) {
    peer(1);
    peer(11, 0, "admin", "wrong");
    EXPECT_EQ(env_.peer.back(), "12/2");
  }
  EXPECT_EQ(exchange_.credential_attempts(), 3u);
  env_.calls.clear();
  peer(1);
  peer(11, 0, "admin", "right");
  EXPECT_EQ(env_.peer.back(), "12/2");
  EXPECT_EQ(env_.calls, strings_t{"consume"});  // no check made
  EXPECT_EQ(exchange_.credential_attempts(), 4u);

  fake_env_t env;
  restart_exchange_t fresh(env, &store_);
  session_packet_1f_t request(1), restart(11);
  restart.first_text = "admin";
  restart.second_text = "right";
  fresh.on_peer_packet(request);
  fresh.on_peer_packet(restart);
  EXPECT_EQ(env.peer.back(), "6/0");
  EXPECT_EQ(env.calls,
            (strings_t{"check admin", "restart admin", "pending", "end 5/13", "suspend"}));
  EXPECT_TRUE(restart.second_text.empty());  // the password is wiped after use
}

}  // namespace
}  // namespace app
