// The account client over a configuration of its own: listener ids, the
// adapter's answers by kind and listener, the record's changes as the
// listeners hear them, and the remembered account name.

#include "app/client/account_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error/result_codes.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"

namespace app {
namespace {

struct recorder_t final : account_listener_t {
  void on_login(const result_t& r, const base::string_t& name) override { add("login", r, name); }
  void on_login_info(const result_t& r, std::uint8_t method, const base::string_t& provider,
                     const base::string_t&) override {
    add("login_info " + std::to_string(method), r, provider);
  }
  void on_account_info(const result_t& r, const base::string_t& name, const base::string_t&,
                       const base::string_t&) override {
    add("account_info", r, name);
  }
  void on_logout(const result_t& r, const base::string_t& name) override { add("logout", r, name); }
  void on_register(const result_t& r, const base::string_t& name) override {
    add("register", r, name);
  }
  void on_user_action(const user_action_ref_t& action) override {
    add("user_action " + std::to_string(action->request->kind) + " " +
            std::to_string(action->steps.size()),
        result_t(), "");
  }
  void on_otp_setup(const result_t& r) override { add("otp_setup", r, ""); }
  void on_otp_removed(const result_t& r) override { add("otp_removed", r, ""); }
  void add(const std::string& what, const result_t&, const base::string_t& name) {
    heard.push_back(what + (name.empty() ? "" : " " + std::string(name.c_str())));
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(heard);
    return out;
  }
  std::vector<std::string> heard;
};

using lines_t = std::vector<std::string>;

class account_client_test : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_.add_layer(config::config_location_user,
                        std::make_unique<config_test::memory_layer_t>());
  }
  base::auto_acquire_t<account_packet_65_t> answer(std::uint8_t kind, std::uint32_t listener,
                                                   const char* name = "") {
    base::auto_acquire_t<account_packet_65_t> made(new account_packet_65_t(kind));
    made->value = listener;
    made->result = result_t::from_tqnet_code(tqnet_success);
    made->texts[0] = name;
    return made;
  }
  config::config_provider_t provider_;
};

TEST_F(account_client_test, listeners_get_ids_from_one_and_hear_the_record_once) {
  account_client_t client(&provider_);
  recorder_t a, b;
  EXPECT_EQ(client.add_listener(&a), 1u);
  EXPECT_EQ(client.add_listener(&b), 2u);
  EXPECT_EQ(client.add_listener(&a), 1u);
  EXPECT_EQ(a.take(), (lines_t{"account_info"}));
  client.remove_listener(2);
  client.remove_listener(99);
  EXPECT_EQ(client.add_listener(&b), 3u);
  EXPECT_EQ(client.add_listener(nullptr), 0u);
}

TEST_F(account_client_test, answers_reach_their_listener_or_all_by_kind) {
  account_client_t client(&provider_);
  recorder_t a, b;
  client.add_listener(&a);
  client.add_listener(&b);
  a.take();
  b.take();
  struct row_t {
    std::uint8_t kind;
    std::uint32_t listener;
    lines_t a, b;
  } rows[] = {
      {3, 1, {"login ann"}, {}},
      {3, 0, {"login ann"}, {"login ann"}},
      {4, 2, {}, {"logout ann"}},
      {5, 0, {"register ann"}, {"register ann"}},
      {2, 1, {"login_info 0"}, {}},
      // A listener that is gone: dropped.
      {3, 7, {}, {}},
      // One-time-password answers go to every listener whatever the id.
      {9, 1, {"otp_setup"}, {"otp_setup"}},
      {10, 2, {"otp_setup"}, {"otp_setup"}},
      {11, 1, {"otp_removed"}, {"otp_removed"}},
      // Kinds nobody hears.
      {0, 0, {}, {}},
      {1, 0, {}, {}},
      {7, 0, {}, {}},
      {8, 0, {}, {}},
      {12, 0, {}, {}},
      {200, 0, {}, {}},
  };
  for (const row_t& row : rows) {
    client.on_packet(answer(row.kind, row.listener, "ann"));
    EXPECT_EQ(a.take(), row.a) << int(row.kind);
    EXPECT_EQ(b.take(), row.b) << int(row.kind);
  }
  // A step for the user, with and without the request it continues.
  auto step = answer(6, 1);
  step->entries.resize(1);
  step->entries[0].type = 1;
  client.on_packet(step);
  step->request = account_request_ref_t(new account_request_packet_t(3));
  client.on_packet(step);
  EXPECT_EQ(a.take(), (lines_t{"user_action 0 1", "user_action 3 1"}));
}

TEST_F(account_client_test, a_stored_record_reaches_every_listener_as_info_then_its_state) {
  account_client_t client(&provider_);
  recorder_t a, b;
  client.add_listener(&a);
  client.add_listener(&b);
  a.take();
  b.take();
  // Another store of the user (the service's writes land so).
  base::auto_acquire_t<account_info_store_t> writer(new account_info_store_t(&provider_, nullptr));
  account::account_info_t info;
  info.account_name = "ann@example.org";
  const std::uint8_t token[] = {1, 2, 3};
  info.token = base::auto_blob_t(token, 3);
  struct row_t {
    std::uint8_t state;
    std::string then;
  } rows[] = {{1, "login"}, {2, "register"}, {0, "logout"}};
  for (const row_t& row : rows) {
    info.state = row.state;
    writer->set_account_info(info);
    const lines_t want{"account_info ann@example.org", row.then + " ann@example.org"};
    EXPECT_EQ(a.take(), want);
    EXPECT_EQ(b.take(), want);
    EXPECT_EQ(client.is_logged_in(), row.state == 1);
  }
  EXPECT_EQ(client.get_account_token().size(), 3u);
}

TEST_F(account_client_test, the_recent_name_is_kept_only_while_remembering_is_asked_for) {
  account_client_t client(&provider_);
  struct row_t {
    const char* setting;
    bool remembers;
  } rows[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1", true}, {"#10", true}};
  for (const row_t& row : rows) {
    provider_.set(config::config_location_user, account_client_t::key_recent_user, "");
    if (row.setting != nullptr) {
      provider_.set(config::config_location_user, account_client_t::key_remember_user, row.setting);
    }
    client.remember_user("ann@example.org");
    base::string_t stored;
    provider_.get(account_client_t::key_recent_user, stored);
    EXPECT_EQ(std::string(stored.c_str()), row.remembers ? "ann@example.org" : "")
        << (row.setting ? row.setting : "(none)");
    EXPECT_EQ(std::string(client.recent_user().c_str()), row.remembers ? "ann@example.org" : "");
  }
  // Stored while remembering, hidden once it is switched off, not removed.
  provider_.set(config::config_location_user, account_client_t::key_remember_user, "0");
  EXPECT_TRUE(client.recent_user().empty());
  base::string_t stored;
  provider_.get(account_client_t::key_recent_user, stored);
  EXPECT_EQ(std::string(stored.c_str()), "ann@example.org");
}

}  // namespace
}  // namespace app
