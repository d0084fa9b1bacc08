#include "service/host/switch_sides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/store/config_location.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

using strings_t = std::vector<std::string>;
using wait_t = i_switch_env_t::wait_t;

std::string describe(const tqnet::packet_t* p) {
  if (auto* a = dynamic_cast<const session_action_packet_t*>(p)) {
    return "action " + std::to_string(a->kind);
  }
  if (auto* r = dynamic_cast<const session_result_packet_t*>(p)) {
    return "result " + std::to_string(r->result.category) + "/" + std::to_string(r->result.code);
  }
  if (auto* s = dynamic_cast<const session_credential_packet_t*>(p)) {
    return "start " + std::to_string(s->mode) + " " + std::to_string(s->features) + " " +
           std::to_string(s->credential.is_accepted_by_user()) + " '" +
           s->credential.profile_name().c_str() + "' " + std::to_string(s->flag);
  }
  if (auto* q = dynamic_cast<const session_packet_18_t*>(p)) {
    return "18 " + std::to_string(q->kind);
  }
  if (auto* e = dynamic_cast<const session_packet_02_b_t*>(p)) {
    return "02 " + std::to_string(e->reason.category) + "/" + std::to_string(e->reason.code);
  }
  return "other";
}

class fake_switch_env_t : public i_switch_env_t {
 public:
  void send_peer(const base::auto_acquire_t<tqnet::packet_t>& p) override {
    log.push_back("peer " + describe(p.get()));
  }
  void send_process(const base::auto_acquire_t<tqnet::packet_t>& p) override {
    log.push_back("process " + describe(p.get()));
  }
  void close_recording() override { log.push_back("close recording"); }
  void notify_control_process() override { log.push_back("notify"); }
  const tqnet::peer_info_t& vouched_peer() override { return peer; }
  config::config_provider_t* settings() override { return store; }
  void close_process_link() override { log.push_back("close link"); }
  void set_file_transfer_types(bool on) override { log.push_back("ft " + std::to_string(on)); }
  void set_incoming(bool on) override { log.push_back("incoming " + std::to_string(on)); }
  void repost_pending() override {}
  wait_t wait_peer_hello(std::uint32_t ms, user_identity_t& identity) override {
    log.push_back("wait hello " + std::to_string(ms));
    identity = hello;
    return hello_wait;
  }
  void start_session_process(const user_identity_t& p) override {
    log.push_back(std::string("session process for ") + p.alias.c_str());
  }
  bool wait_session_ready() override { return session_ready; }
  void attach_frontend() override { log.push_back("frontend"); }
  wait_t wait_frontend_identity(user_identity_t& identity) override {
    identity = frontend_identity;
    return frontend_wait;
  }
  void send_hello(const user_identity_t& local) override {
    log.push_back(std::string("hello ") + local.alias.c_str());
  }
  bool wait_frontend_ready(base::string_t& folder) override {
    folder = "/rec";
    return frontend_ready;
  }
  void start_recording(const base::string_t& folder) override {
    log.push_back(std::string("recording ") + folder.c_str());
  }
  void send_state(std::uint8_t v) override { log.push_back("state " + std::to_string(v)); }

  config::config_provider_t* store = nullptr;
  tqnet::peer_info_t peer;
  user_identity_t hello;
  wait_t hello_wait = wait_t::arrived;
  bool session_ready = true;
  user_identity_t frontend_identity;
  wait_t frontend_wait = wait_t::arrived;
  bool frontend_ready = true;
  strings_t log;
};

class switch_sides_test : public test::security_store_test {
 protected:
  void SetUp() override {
    security_store_test::SetUp();
    env_.store = &store_;
    env_.peer.client_id = 1001;
    env_.hello.alias = "peer@corp";
    env_.frontend_identity.alias = "me";
  }
  void acl(const char* list) {
    set(config::config_location_system, "tq.security.acl_enabled", "true");
    set(config::config_location_system, "tq.security.acl_list", list);
  }

  fake_switch_env_t env_;
};

TEST_F(switch_sides_test, the_starting_side_becomes_controlled) {
  acl("1001:1");
  switch_sides_t sw(env_, 0x21);
  EXPECT_TRUE(sw.start());
  EXPECT_TRUE(sw.switched_in());
  EXPECT_FALSE(sw.sides_switched());
  // The frontend hears of the switch before the new session process starts.
  EXPECT_EQ(env_.log,
            (strings_t{"close recording", "notify", "peer 18 1", "wait hello 5000",
                       "process result 5/9", "close link", "session process for peer@corp", "ft 1",
                       "process start 3 33 1 '' 1", "incoming 1"}));
}

TEST_F(switch_sides_test, the_starting_side_ends_or_gives_up_by_the_table) {
  struct row_t {
    const char* name;
    const char* acl;  // null: list off
    std::uint32_t vouched_id;
    wait_t wait;
    bool ready;
    bool goes_on;
    const char* last;  // the last logged step
  };
  const row_t rows[] = {
      {"not listed", "2002:1", 1001, wait_t::arrived, true, false, "wait hello 5000"},
      // The hello's alias is listed, but the relay vouches for nobody.
      {"unvouched peer", "peer@corp:1", 0, wait_t::arrived, true, false, "wait hello 5000"},
      {"list off, unvouched", nullptr, 0, wait_t::arrived, true, true, "incoming 1"},
      {"alias listed", "*@corp:1", 1001, wait_t::arrived, true, true, "incoming 1"},
      {"no hello in time", "1001:1", 1001, wait_t::timed_out, true, true, "process action 1"},
      {"empty receive", "1001:1", 1001, wait_t::empty, true, false, "wait hello 5000"},
      {"session ended", "1001:1", 1001, wait_t::ended, true, false, "wait hello 5000"},
      {"process not ready", "1001:1", 1001, wait_t::arrived, false, false,
       "process start 3 1 1 '' 1"},
  };
  for (const row_t& row : rows) {
    fake_switch_env_t env;
    env.store = &store_;
    env.peer.client_id = row.vouched_id;
    env.peer.alias = row.vouched_id ? "peer@corp" : "";
    env.hello.alias = "peer@corp";
    env.hello_wait = row.wait;
    env.session_ready = row.ready;
    if (row.acl) {
      acl(row.acl);
    } else {
      set(config::config_location_system, "tq.security.acl_enabled", "false");
    }
    switch_sides_t sw(env, 1);
    EXPECT_EQ(sw.start(), row.goes_on) << row.name;
    EXPECT_EQ(env.log.back(), row.last) << row.name;
    EXPECT_EQ(sw.switched_in(), row.goes_on && row.wait == wait_t::arrived) << row.name;
  }
}

TEST_F(switch_sides_test, the_asked_side_becomes_controlling) {
  switch_sides_t sw(env_, 1);
  EXPECT_TRUE(sw.on_peer_request(false));  // this machine controls: protocol error
  EXPECT_EQ(env_.log, strings_t{"peer 02 5/25"});
  EXPECT_FALSE(sw.sides_switched());

  env_.log.clear();
  EXPECT_TRUE(sw.on_peer_request(true));
  EXPECT_TRUE(sw.sides_switched());
  EXPECT_EQ(env_.log,
            (strings_t{"close recording", "notify", "process action 0", "close link", "frontend",
                       "ft 0", "incoming 0", "hello me", "recording /rec", "state 0"}));

  fake_switch_env_t silent;
  silent.frontend_wait = wait_t::empty;
  silent.frontend_identity.alias = "ignored";
  switch_sides_t other(silent, 1);
  EXPECT_TRUE(other.on_peer_request(true));
  EXPECT_NE(std::find(silent.log.begin(), silent.log.end(), "hello -"), silent.log.end());

  fake_switch_env_t not_ready;
  not_ready.frontend_ready = false;
  switch_sides_t third(not_ready, 1);
  EXPECT_FALSE(third.on_peer_request(true));
  EXPECT_FALSE(third.sides_switched());
}

}  // namespace
}  // namespace app
